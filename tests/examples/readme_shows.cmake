# Fails unless README contains PROGRAM's text exactly (the README's first
# program is built as an example, so what a reader copies compiles).
file(READ ${README} readme)
file(READ ${PROGRAM} program)
string(FIND "${readme}" "${program}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${README} does not show ${PROGRAM} as it is")
endif()
