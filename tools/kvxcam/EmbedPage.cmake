# Writes the control page's files into one C++ source as raw string literals, so the page is
# part of the program: kvxcam serves it without reading anything from disk.
#   cmake -DOUT=ControlPageFiles.cpp -DPAGE_DIR=page -P EmbedPage.cmake
set(content "// Generated from tools/kvxcam/page by EmbedPage.cmake; edit the page files instead.\n")
string(APPEND content "#include \"tools/kvxcam/ControlPage.h\"\n\n")
foreach(pair "html;control.html" "css;control.css" "js;control.js" "icon;favicon.svg")
  list(GET pair 0 name)
  list(GET pair 1 file)
  file(READ "${PAGE_DIR}/${file}" text)
  string(FIND "${text}" ")kvxpage\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the literal's delimiter")
  endif()
  string(APPEND content "const char kControlPage_${name}[] = R\"kvxpage(${text})kvxpage\";\n")
endforeach()
file(WRITE "${OUT}.tmp" "${content}")
file(RENAME "${OUT}.tmp" "${OUT}")
