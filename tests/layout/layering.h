// The engine's include rules, checked from the source text.
//
// Folders form layers, lowest first: core; math; platform; collision/kernel;
// the scene tier (entity, geometry, material, anim, collision, debug), whose
// folders may include one another; world; commands; and kestrel.h at the
// root. A file may include its own folder and any lower layer. OpenGL, GLEW
// and GLU are reached only through platform/gl.h, which only platform sources
// and the drawing sources may include; SDL only from platform sources.
// docs/design.md draws the same picture.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::test {

// The folder an engine-relative path belongs to: "collision/kernel" for the
// kernel, the first component otherwise, "" for files at the root.
std::string EngineFolder(std::string_view path);

// Rule breaks of one file, given its engine-relative path and its text, one
// readable line each ("entity/x.cpp:3 includes world/render_list.h: ...").
// `exists` tells whether an engine-relative path names a file; an include
// that resolves to no file, or outside engine/, is a break too.
std::vector<std::string> LayeringBreaks(std::string_view path, std::string_view text,
                                        const std::function<bool(const std::string&)>& exists);

// Every break in the tree under `engine_dir`.
std::vector<std::string> LayeringBreaksInTree(const std::filesystem::path& engine_dir);

// kestrel.h and every header it reaches through quoted includes.
std::set<std::string> PublicHeaderClosure(const std::filesystem::path& engine_dir);

}  // namespace kestrel::test
