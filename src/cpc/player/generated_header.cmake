# Steps shared by the scripts that turn assembled player code into C++ headers.

# The bytes of ${bin} as the body of a C++ array, 12 to a line, into ${outVar}; their
# count into ${sizeVar}.
function(hex_bytes bin outVar sizeVar)
  file(READ ${bin} hex HEX)
  string(TOLOWER "${hex}" hex)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  set(body "")
  set(column 0)
  math(EXPR last "${size} - 1")
  foreach(i RANGE 0 ${last})
    math(EXPR at "${i} * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    if(column EQUAL 0)
      string(APPEND body "    ")
    endif()
    string(APPEND body "0x${byte},")
    math(EXPR column "(${column} + 1) % 12")
    if(column EQUAL 0 OR i EQUAL last)
      string(APPEND body "\n")
    else()
      string(APPEND body " ")
    endif()
  endforeach()
  set(${outVar} "${body}" PARENT_SCOPE)
  set(${sizeVar} ${size} PARENT_SCOPE)
endfunction()

# Writes ${text} to ${out}, touching the file only when its contents change so that
# nothing including it rebuilds for nothing.
function(write_generated out text)
  file(WRITE ${out}.tmp "${text}")
  file(COPY_FILE ${out}.tmp ${out} ONLY_IF_DIFFERENT)
  file(REMOVE ${out}.tmp)
endfunction()
