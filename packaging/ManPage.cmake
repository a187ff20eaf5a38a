# A program's manual page, made from its own --help (so the two never disagree), compressed as
# Debian keeps manual pages.
#   cmake -DPROGRAM=<path> -DNAME=<name> -DSUMMARY=<one line> -DVERSION=<v> -DOUT=<name.1.gz> -P ManPage.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE usage RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${PROGRAM} --help failed")
endif()
# roff: a backslash is written \e; a line starting with '.' or "'" would be a request.
string(REPLACE "\\" "\\e" usage "${usage}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" usage "${usage}")
string(TOUPPER "${NAME}" title)
file(WRITE ${OUT}.roff
  ".TH ${title} 1 \"\" \"${NAME} ${VERSION}\" \"User Commands\"\n"
  ".SH NAME\n${NAME} \\- ${SUMMARY}\n"
  ".SH SYNOPSIS\n.B ${NAME}\n[\\fIoptions\\fR]\n"
  ".SH DESCRIPTION\nWhat \\fB${NAME} \\-\\-help\\fR prints:\n.PP\n.nf\n${usage}.fi\n"
  ".SH SEE ALSO\nThe README of uKvxCoreLib, and kvxcam(1) and pellucam-view(1).\n")
execute_process(COMMAND gzip -9 -n -c ${OUT}.roff OUTPUT_FILE ${OUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip failed on ${OUT}.roff")
endif()
