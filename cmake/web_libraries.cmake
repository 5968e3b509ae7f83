# The web build's libraries: zlib, libpng, libjpeg-turbo and libopenmpt as
# scripts/build-web builds them with emcc from Debian's sources, each in one
# of the prefixes ZO3_WEB_PREFIXES lists. OpenGL, GLU, SDL and threads are
# not libraries here: the page draws with its own renderer over WebGL and
# plays through Web Audio (web/), on the page's one thread.
set(ZO3_WEB_PREFIXES "" CACHE STRING "Prefixes of the web libraries (scripts/build-web)")

# Imports static library `file` as `target`, from the first prefix that has it.
function(zo3_web_import target file)
  foreach(prefix IN LISTS ZO3_WEB_PREFIXES)
    if(EXISTS ${prefix}/lib/${file})
      add_library(${target} STATIC IMPORTED GLOBAL)
      set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${prefix}/lib/${file}
                            INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${file} is in none of ZO3_WEB_PREFIXES (scripts/build-web builds it)")
endfunction()

zo3_web_import(ZLIB::ZLIB libz.a)
zo3_web_import(PNG::PNG libpng16.a)
target_link_libraries(PNG::PNG INTERFACE ZLIB::ZLIB)
zo3_web_import(JPEG::JPEG libjpeg.a)
zo3_web_import(PkgConfig::OPENMPT libopenmpt.a)
foreach(target OpenGL::GL Threads::Threads)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
endforeach()
set(GLU_LIBRARY "")

# Every show source draws through the page's renderer (web/gl_names.h), and
# the loaders' errors are exceptions, which emcc leaves out unless asked.
add_compile_options("SHELL:-include ${CMAKE_SOURCE_DIR}/web/gl_names.h" -fexceptions)
add_link_options(-fexceptions)
