// Small glTF files for the loader tests, written element by element with the
// glTF writer so each test shows the JSON it depends on.
#pragma once

#include <string>
#include <vector>

#include "anim/gltf_model.h"
#include "anim_fixtures.h"
#include "gltf_writer/gltf_writer.h"

namespace kestrel::test {

// A unit quad in the plane z = 0 of glTF's frame, facing +z (towards a glTF
// viewer), with texture coordinates 0..1 and v = 0 at the top. Returns the
// primitive's JSON without material; appends its accessors to d.
inline std::string QuadPrimitive(gltf::Document& d, float x0 = 0, float y0 = 0, float size = 1) {
  const float x1 = x0 + size, y1 = y0 + size;
  const int pos = d.AddFloats({x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0}, "VEC3", true);
  const int nrm = d.AddFloats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
  const int uv = d.AddFloats({0, 1, 1, 1, 1, 0, 0, 0}, "VEC2");
  const int idx = d.AddUints({0, 1, 2, 0, 2, 3}, gltf::kUnsignedShort, "SCALAR");
  return "{\"attributes\":{\"POSITION\":" + std::to_string(pos) + ",\"NORMAL\":" + std::to_string(nrm) +
         ",\"TEXCOORD_0\":" + std::to_string(uv) + "},\"indices\":" + std::to_string(idx);
}

// One node "quad" with one quad mesh of the given material (-1: none).
inline gltf::Document QuadDocument(int material = -1) {
  gltf::Document d;
  std::string prim = QuadPrimitive(d);
  if (material >= 0) prim += ",\"material\":" + std::to_string(material);
  d.meshes.push_back("{\"primitives\":[" + prim + "}]}");
  d.nodes.push_back("{\"name\":\"quad\",\"mesh\":0}");
  d.scenes.push_back("{\"nodes\":[0]}");
  return d;
}

// A skinned strip: node 0 "body" holds the mesh and is the parent of the
// joints; joint nodes 1..joints are children of node 0, all at the origin,
// with identity inverse bind matrices. The mesh has `verts` vertices at
// (i, 0, 0) with the given JOINTS_0 / WEIGHTS_0 (4 per vertex), and one
// triangle per three vertices.
inline gltf::Document SkinDocument(int joints, const std::vector<float>& positions,
                                   const std::vector<std::uint32_t>& joint_ids, const std::vector<float>& weights) {
  gltf::Document d;
  const std::size_t nv = positions.size() / 3;
  std::vector<std::uint32_t> idx;
  for (std::uint32_t i = 0; i + 2 < nv; i += 3) idx.insert(idx.end(), {i, i + 1, i + 2});
  const int pos = d.AddFloats(positions, "VEC3", true);
  const int j = d.AddUints(joint_ids, gltf::kUnsignedByte, "VEC4");
  const int w = d.AddFloats(weights, "VEC4");
  const int ix = d.AddUints(idx, gltf::kUnsignedShort, "SCALAR");
  d.meshes.push_back("{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) + ",\"JOINTS_0\":" +
                     std::to_string(j) + ",\"WEIGHTS_0\":" + std::to_string(w) + "},\"indices\":" + std::to_string(ix) +
                     "}]}");
  std::vector<float> ibm;
  for (int k = 0; k < joints; ++k) ibm.insert(ibm.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  const int ib = d.AddFloats(ibm, "MAT4");
  std::string children, joint_list;
  for (int k = 1; k <= joints; ++k) {
    children += (k > 1 ? "," : "") + std::to_string(k);
    joint_list += (k > 1 ? "," : "") + std::to_string(k);
  }
  d.nodes.push_back("{\"name\":\"body\",\"mesh\":0,\"skin\":0,\"children\":[" + children + "]}");
  for (int k = 1; k <= joints; ++k) d.nodes.push_back("{\"name\":\"j" + std::to_string(k) + "\"}");
  d.skins.push_back("{\"inverseBindMatrices\":" + std::to_string(ib) + ",\"joints\":[" + joint_list + "]}");
  d.scenes.push_back("{\"nodes\":[0]}");
  return d;
}

// A sampler over (time, value) keys and a channel to node.path; appends the
// accessors and returns {sampler json, channel json} with sampler index s.
struct Channel {
  std::string sampler, channel;
};
inline Channel MakeChannel(gltf::Document& d, int s, int node, const char* path, const std::vector<float>& times,
                           const std::vector<float>& values, const char* interpolation = "LINEAR") {
  const int in = d.AddFloats(times, "SCALAR", true);
  const int out = d.AddFloats(values, std::string(path) == "rotation" ? "VEC4" : "VEC3");
  return {"{\"input\":" + std::to_string(in) + ",\"output\":" + std::to_string(out) + ",\"interpolation\":\"" +
              interpolation + "\"}",
          "{\"sampler\":" + std::to_string(s) + ",\"target\":{\"node\":" + std::to_string(node) + ",\"path\":\"" + path +
              "\"}}"};
}

inline std::string Animation(const std::vector<Channel>& channels, const std::string& name = "") {
  std::string samplers, chans;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    samplers += (i ? "," : "") + channels[i].sampler;
    chans += (i ? "," : "") + channels[i].channel;
  }
  return "{\"name\":\"" + name + "\",\"samplers\":[" + samplers + "],\"channels\":[" + chans + "]}";
}

}  // namespace kestrel::test
