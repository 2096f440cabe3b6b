# cmake -DBIN=player.bin -DSYMBOLS=player.sym -DCHECK=player_block.cmake -DWORK=dir -P ...
# Plants a byte 1 (a mark of the generator) in an instruction of the player's generation
# script, then runs the block check on the planted copy: it must refuse it.
file(STRINGS ${SYMBOLS} lines REGEX "^genScript[ \t]")
if(NOT lines MATCHES "EQU[ \t]+0*([0-9A-Fa-f]+)H")
  message(FATAL_ERROR "no genScript in ${SYMBOLS}")
endif()
# The script's fifth byte: the second of JP (IX), behind the first mark and RES 5,D.
math(EXPR offset "0x${CMAKE_MATCH_1} - 0xA400 + 4")
set(planted ${WORK}/planted_player.bin)
file(COPY_FILE ${BIN} ${planted})
execute_process(COMMAND sh -c "printf '\\001' | dd of='${planted}' bs=1 seek=${offset} conv=notrunc 2>/dev/null"
                RESULT_VARIABLE planting)
if(NOT planting EQUAL 0)
  message(FATAL_ERROR "could not plant the byte")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DBIN=${planted} -DSYMBOLS=${SYMBOLS}
                        -DOUT=${WORK}/planted_player.h -P ${CHECK}
                RESULT_VARIABLE checked ERROR_VARIABLE said)
message("${said}")
