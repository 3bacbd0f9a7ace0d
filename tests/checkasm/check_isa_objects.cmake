# The objects compiled with an instruction set of their own (src/simd/*_sse4.cpp
# and the like) may run only after detection allows it. So they must define no
# symbol the linker could pick instead of a baseline file's copy (weak and unique
# symbols: inline functions, templates, their static data), and no code that runs
# when the library loads (static constructors).
#   cmake -DOBJECTS=a.o|b.o|... -DNM=nm -DOBJDUMP=objdump [-DSANITIZE=ON] -P check_isa_objects.cmake
# The sanitizers give every object a constructor of their own, so a sanitizer
# build is checked for shared symbols only.
string(REPLACE "|" ";" objects "${OBJECTS}")
set(checked 0)
set(bad "")
foreach(obj IN LISTS objects)
  if(NOT obj MATCHES "_(sse2|ssse3|sse4|avx|avx2)\\.cpp\\.o(bj)?$")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND ${NM} --defined-only -C ${obj} OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${obj}")
  endif()
  string(REPLACE "\n" ";" lines "${syms}")
  foreach(line IN LISTS lines)
    # DW.ref.* are the exception tables' pointers to the personality routine: data.
    if(line MATCHES "^[0-9a-fA-F]* [WVui] " AND NOT line MATCHES " DW\\.ref\\.")
      string(APPEND bad "${obj}: shared symbol: ${line}\n")
    endif()
  endforeach()
  execute_process(COMMAND ${OBJDUMP} -h ${obj} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
  if(NOT SANITIZE AND sections MATCHES "\\.init_array|\\.ctors")
    string(APPEND bad "${obj}: code that runs when the library loads\n")
  endif()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no instruction-set object among ${objects}")
endif()
if(bad)
  message(FATAL_ERROR "${bad}")
endif()
message(STATUS "${checked} instruction-set objects stand alone")
