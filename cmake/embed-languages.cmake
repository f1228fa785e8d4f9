# Writes OUTPUT, a C++ source that holds the translation files FILES (languages/*.txt) as they are,
# for kestrin-pack (tools/translation_file.h: kBuiltInLanguages). A file's code is its name.
# Usage: cmake -DOUTPUT=<file> -DFILES=<file;file;...> -P embed-languages.cmake
set(content "// Made by cmake/embed-languages.cmake from languages/*.txt: do not edit.\n")
string(APPEND content "#include \"tools/translation_file.h\"\n\nnamespace kestrin {\n\nconst BuiltInLanguage kBuiltInLanguages[] = {\n")
foreach(file IN LISTS FILES)
  get_filename_component(code "${file}" NAME_WLE)
  file(READ "${file}" text)
  string(FIND "${text}" ")kestrin_language\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the text that ends the embedded file")
  endif()
  string(APPEND content "    {\"${code}\", R\"kestrin_language(${text})kestrin_language\"},\n")
endforeach()
string(APPEND content "};\n\nconst std::size_t kBuiltInLanguageCount = sizeof kBuiltInLanguages / sizeof kBuiltInLanguages[0];\n\n}  // namespace kestrin\n")
file(WRITE "${OUTPUT}.new" "${content}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
