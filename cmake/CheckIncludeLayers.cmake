# Fails when a file includes a header from a folder it may not depend on:
# platform <- core <- dvbdata <- hardware <- streamengine <- playback <- ui;
# sim uses platform (and the stream builders in testing/), camlib platform
# only; updater platform and core, and of playback only the HTTP helper unit
# it compiles in. Tests and fuzz targets
# may also use testing/ and sim/, the program's entry (ui/app/) sim/.
#
#   cmake -DROOT=<tree> -P CheckIncludeLayers.cmake
if(NOT ROOT)
  message(FATAL_ERROR "ROOT not set")
endif()

set(layers platform core dvbdata hardware streamengine playback ui)
set(allowed_sim platform sim testing)  # testing: the stream builders the demo generator shares
set(allowed_camlib platform camlib)
set(allowed_updater platform core updater)
set(allowed_headers_updater playback/net/UHttpHelpers.h playback/net/UInetProxy.h)
set(below "")
foreach(layer ${layers})
  list(APPEND below ${layer})
  set(allowed_${layer} ${below})
endforeach()

set(violations "")
foreach(folder ${layers} sim camlib updater)
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(f ${files})
    set(allowed ${allowed_${folder}})
    if(f MATCHES "/(tests|fuzz)/")
      list(APPEND allowed testing sim)
    endif()
    if(f MATCHES "^ui/app/")
      list(APPEND allowed sim)  # the program's entry installs the simulated machine
    endif()
    file(STRINGS ${ROOT}/${f} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*" "\\1" top "${line}")
      if(NOT EXISTS ${ROOT}/${top} OR NOT IS_DIRECTORY ${ROOT}/${top})
        continue()  # a system or generated header
      endif()
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      list(FIND allowed ${top} at)
      list(FIND allowed_headers_${folder} "${header}" exact)
      if(at EQUAL -1 AND exact EQUAL -1)
        string(STRIP "${line}" line)
        list(APPEND violations "${f}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "includes against the layer order:\n  ${text}")
endif()
