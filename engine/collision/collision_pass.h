// UpdateCollisions: the collision pass, the first step of UpdateWorld.
//
// For each collision type from 0 to 99, each visible entity of that type that
// moved since the last pass is swept as an ellipsoid (radius_x, radius_y,
// radius_x) from its old position to its current one against every visible
// destination the rules for its type name, in rule order and then in the order
// the destinations joined their type. The earliest contact wins (a tie goes to
// the destination tested last), the rule's response stops or slides the entity
// and the sweep goes on along what is left of the motion, up to 10 contacts.
// Each contact is recorded as an impact of the moving entity. On the tenth
// contact, or when two contact planes face each other, the entity goes back to
// its old position. Destinations are tested where they stand at that moment, so
// one corrected earlier in the pass is met at its corrected place.
//
// Hidden entities are neither sources nor destinations; a hidden source keeps
// its old position, so its next visible pass sweeps the whole motion made while
// hidden. An entity that did not move costs no test and records nothing.
//
// Ownership: impacts hold the entity and surface they name (see
// collision_impact.h). Cost: the sweep state lives on the stack and each
// entity's impact array keeps its capacity, so a pass allocates nothing once
// every entity has recorded its largest count of impacts; a mesh's collision
// tree is built on its first test and after geometry changes only.
#pragma once

namespace kestrel {

// Runs the pass over every type list. Returns 0.
int UpdateCollisions();

}  // namespace kestrel
