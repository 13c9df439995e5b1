# VemoLayers.cmake - one library target per layer and per program.
#
# The system is built once per program (VEMO_PROGRAMS): every layer's sources
# are compiled against the program's own configuration folder config/NAME/
# (table sizes, rules, texts), so the programs differ by data, not by #ifdef.
# Layer LAYER of program NAME is the static library NAME_LAYER.
#
#   vemo_layer(LAYER PROGRAM NAME SOURCES files... [LINKS layers...] [LIBS libraries...]
#              [FACE headers...])
#
#   SOURCES  the layer's sources for this program, relative to the folder of
#            the calling CMakeLists.txt; nothing is globbed.
#   LINKS    the layers below it that it calls (NAME_<layer> must already
#            exist, so a layer can only name what was added before it).
#   LIBS     outside libraries (Tcl, libslirp, ...); they reach only the
#            programs that link this layer.
#   FACE     the layer's interface: the headers of src/h/<layer>/ it shows
#            the layers above.  They are linked into
#            <build>/face/NAME/<layer>/<layer>/ and reached as "<layer>/name.h"
#            by every layer that links it (and by the layer itself); each
#            program shows its own list, so the compact build never sees a
#            header of a part it does not carry.  The headers in the layer's
#            own folder are private to it: its sources include them as
#            "name.h" (or "<layer>/name.h"); the program's tables see them too,
#            but for the platform's.
#
# Every layer sees config/NAME/ (and config/conftext.h, what both conf.h use).  A layer's private headers are never on the
# path of the layers above, so an include of one from above does not compile;
# a call in the wrong direction is refused at the program's link
# (vemo_program).

set(VEMO_SRC ${PROJECT_SOURCE_DIR}/src)
set(VEMO_PROGRAMS vemonet vemocore)
set(VEMO_ENTRY ${VEMO_SRC}/platform/main.cpp)   # the host program entry of every program

function(vemo_layer layer)
  cmake_parse_arguments(L "" "PROGRAM" "SOURCES;LINKS;LIBS;FACE" ${ARGN})
  if(NOT L_PROGRAM OR NOT L_SOURCES)
    message(FATAL_ERROR "vemo_layer(${layer}): PROGRAM and SOURCES are required")
  endif()
  set(target ${L_PROGRAM}_${layer})
  add_library(${target} STATIC ${L_SOURCES})
  target_compile_features(${target} PUBLIC cxx_std_20)
  if(NOT L_FACE)
    message(FATAL_ERROR "vemo_layer(${layer}): FACE is required (the headers the layers above use)")
  endif()
  target_include_directories(${target}
    PUBLIC ${PROJECT_SOURCE_DIR}/config/${L_PROGRAM} ${PROJECT_SOURCE_DIR}/config
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  set(face ${CMAKE_BINARY_DIR}/face/${L_PROGRAM}/${layer})
  file(REMOVE_RECURSE ${face})
  file(MAKE_DIRECTORY ${face}/${layer})
  foreach(h ${L_FACE})
    if(NOT EXISTS ${VEMO_SRC}/h/${layer}/${h})
      message(FATAL_ERROR "vemo_layer(${layer}): no face header src/h/${layer}/${h}")
    endif()
    file(CREATE_LINK ${VEMO_SRC}/h/${layer}/${h} ${face}/${layer}/${h} SYMBOLIC COPY_ON_ERROR)
  endforeach()
  target_include_directories(${target} PUBLIC ${face})
  # The layer's own sources also reach its private headers as "<layer>/name.h"
  # (the platform's "platform/host.h", "platform/net/link.h"): a link to the
  # folder itself, on the layer's private path only.
  set(own ${CMAKE_BINARY_DIR}/own/${L_PROGRAM}/${layer})
  file(MAKE_DIRECTORY ${own})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${own}/${layer} SYMBOLIC COPY_ON_ERROR)
  target_include_directories(${target} PRIVATE ${own})
  # The program's tables see every layer's private folder but the platform's
  # (the command routines of commands.h, kbuild.h, tty_local.h).
  if(NOT layer STREQUAL platform)
    set_property(GLOBAL APPEND PROPERTY VEMO_PLUGFACES_${L_PROGRAM} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  foreach(below ${L_LINKS})
    if(NOT TARGET ${L_PROGRAM}_${below})
      message(FATAL_ERROR "layer ${layer} of ${L_PROGRAM} links ${below}, which is not below it")
    endif()
    target_link_libraries(${target} PUBLIC ${L_PROGRAM}_${below})
  endforeach()
  target_link_libraries(${target} PUBLIC ${L_LIBS})
  set_property(GLOBAL APPEND PROPERTY VEMO_LAYERS_${L_PROGRAM} ${layer})
  set_property(GLOBAL PROPERTY VEMO_BELOW_${L_PROGRAM}_${layer} ${L_LINKS})
endfunction()

# vemo_program(NAME SOURCES files... PLUGS file TOP layers... ENTRY file)
#
# NAME_sys: the program's own tables (its config/NAME/ sources) over its top
# layers (those no other layer links), an object library so that every test program, fuzzer and benchmark
# that links it gets the same tables; NAME in build/bin: NAME_sys, the
# program's plug record (PLUGS, see src/kernel/plugs.h) and the host entry.  The
# test programs link NAME_sys with a plug record of their own.  The tables name routines of every layer, so they see each
# layer's private folder (the command routines of src/shell/commands.h),
# never the platform's.  The layer check runs at the program's link: a layer
# that uses a symbol only a layer above it (or beside it) defines fails the
# link with the symbol named.
function(vemo_program name)
  cmake_parse_arguments(P "" "ENTRY;PLUGS" "SOURCES;TOP" ${ARGN})
  add_library(${name}_sys OBJECT ${P_SOURCES})
  get_property(faces GLOBAL PROPERTY VEMO_PLUGFACES_${name})
  target_include_directories(${name}_sys PRIVATE ${faces})
  foreach(top ${P_TOP})
    target_link_libraries(${name}_sys PUBLIC ${name}_${top})
  endforeach()
  add_executable(${name} ${P_ENTRY} ${P_PLUGS})
  target_include_directories(${name} PRIVATE ${faces})
  target_link_libraries(${name} PRIVATE ${name}_sys)

  # The layer check's description: each layer, its archive and what it may use.
  get_property(layers GLOBAL PROPERTY VEMO_LAYERS_${name})
  set(desc "")
  foreach(l ${layers})
    get_property(below GLOBAL PROPERTY VEMO_BELOW_${name}_${l})
    string(REPLACE ";" "," below "${below}")
    string(APPEND desc "${l} $<TARGET_FILE:${name}_${l}> ${below}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/layers/${name}.txt CONTENT "${desc}")
  add_custom_command(TARGET ${name} PRE_LINK
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/checklayers.py
            ${CMAKE_NM} ${CMAKE_BINARY_DIR}/layers/${name}.txt
    COMMENT "Checking the layers of ${name}" VERBATIM)
endfunction()

# vemo_headers_alone(NAME TARGET target HEADERS files...)
#
# The header-alone check: every header compiles as a translation unit of its
# own, with nothing but the include folders of TARGET (its private ones
# included), so each header includes what it uses.  The check target
# headers_alone builds one object per header and program; the test
# headers.alone builds it.
function(vemo_headers_alone name)
  cmake_parse_arguments(H "" "TARGET" "HEADERS" ${ARGN})
  set(units)
  foreach(h ${H_HEADERS})
    get_filename_component(abs ${h} ABSOLUTE)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    string(MAKE_C_IDENTIFIER ${rel} id)
    set(unit ${CMAKE_BINARY_DIR}/headers_alone/${name}/${id}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${abs}\"\n")
    list(APPEND units ${unit})
  endforeach()
  add_library(headers_alone_${name} OBJECT EXCLUDE_FROM_ALL ${units})
  target_include_directories(headers_alone_${name} PRIVATE
    $<TARGET_PROPERTY:${H_TARGET},INCLUDE_DIRECTORIES>)
  target_link_libraries(headers_alone_${name} PRIVATE $<TARGET_PROPERTY:${H_TARGET},LINK_LIBRARIES>)
  if(NOT TARGET headers_alone)
    add_custom_target(headers_alone)
  endif()
  add_dependencies(headers_alone headers_alone_${name})
endfunction()
