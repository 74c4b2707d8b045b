# Writes INPUT into OUTPUT byte for byte, as the std::string_view NAMESPACE::SYMBOL (by default
# velmora::ui::DASHBOARD_PAGE). With SECTION, the bytes go to that section of the program (the script
# engine's sources go to .lrodata, apart from the data every command reads).
if(NOT DEFINED NAMESPACE)
  set(NAMESPACE velmora::ui)
endif()
if(NOT DEFINED SYMBOL)
  set(SYMBOL DASHBOARD_PAGE)
endif()
set(placement "")
if(DEFINED SECTION)
  set(placement "__attribute__((section(\"${SECTION}\"))) ")
endif()
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUTPUT} "#include <string_view>\nnamespace ${NAMESPACE} {\nnamespace {\n${placement}constexpr char page_bytes[] = {${bytes} '\\0'};\n}\nextern const std::string_view ${SYMBOL};\nconst std::string_view ${SYMBOL}{page_bytes, ${size}};\n}  // namespace ${NAMESPACE}\n")
