# Writes OUTPUT, a C++ source defining launcher::FUNCTION() as the bytes of INPUT.
# Usage: cmake -DINPUT=... -DOUTPUT=... -DFUNCTION=... -P EmbedFile.cmake
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(([^,]*,){16})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT} "// Made from ${INPUT} at build time.\n#include <string_view>\n\nnamespace launcher {\n\nnamespace {\nconst char Bytes[] = {\n    ${bytes}\n};\n}  // namespace\n\nstd::string_view ${FUNCTION}() { return std::string_view(Bytes, sizeof Bytes); }\n\n}  // namespace launcher\n")
