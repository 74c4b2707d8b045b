# Writes INPUT into OUTPUT as velmora::ui::DASHBOARD_PAGE, byte for byte.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUTPUT} "#include <string_view>\nnamespace velmora::ui {\nnamespace {\nconstexpr char page_bytes[] = {${bytes} '\\0'};\n}\nextern const std::string_view DASHBOARD_PAGE;\nconst std::string_view DASHBOARD_PAGE{page_bytes, ${size}};\n}  // namespace velmora::ui\n")
