// The one door to OpenGL: every engine file that calls OpenGL includes this
// header and no other GL header.
//
// GLEW declares the OpenGL 1.1 entry points and the tokens and entry points of
// every later version and extension; OpenDisplay runs glewInit once the
// context exists, so buffer objects, multitexture and cube maps are called
// through the pointers GLEW fetched from the driver rather than through
// prototypes the driver may not export. GLU comes with it for gluProject and
// gluUnProject.
//
// Only code that draws or reads OpenGL state includes it; the guard test in
// tests/layout keeps that list short and keeps every other GL header out.
#pragma once

#include <GL/glew.h>
#include <GL/glu.h>
