# cmake -DOUTPUT=file.cpp -DSOURCES="a.glsl;b.glsl" -P embedshaders.cmake
#
# Writes the texts of the built-in shader modules into a C++ source as raw
# string literals, in the order given, each under its file name.
set(text "// Generated from gl/shaderlang/shaders by embedshaders.cmake; do not edit.\n")
string(APPEND text "#include \"gl/shaderlang/builtinshadermodules.h\"\n\n")
string(APPEND text "namespace Kvt {\nnamespace GL {\n\n")
string(APPEND text "const BuiltinShaderModule builtin_shader_modules[] = {\n")
set(count 0)
foreach(source IN LISTS SOURCES)
  get_filename_component(name ${source} NAME)
  file(READ ${source} content)
  string(FIND "${content}" ")kvtglsl\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${source} holds the raw string delimiter")
  endif()
  string(APPEND text "  {\"${name}\", R\"kvtglsl(${content})kvtglsl\"},\n")
  math(EXPR count "${count} + 1")
endforeach()
string(APPEND text "};\n\nconst unsigned n_builtin_shader_modules = ${count};\n\n")
string(APPEND text "} // namespace GL\n} // namespace Kvt\n")
file(WRITE ${OUTPUT}.tmp "${text}")
# Only a changed text touches the output, so nothing rebuilds needlessly.
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.tmp ${OUTPUT})
file(REMOVE ${OUTPUT}.tmp)
