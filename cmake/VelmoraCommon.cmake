# Shared compile settings: one INTERFACE target that every target links.
add_library(velmora_common INTERFACE)
target_compile_features(velmora_common INTERFACE cxx_std_20)
target_compile_options(velmora_common INTERFACE -Wall -Wextra)
target_compile_definitions(velmora_common INTERFACE
  VELMORA_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  VELMORA_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  VELMORA_VERSION_PATCH=${PROJECT_VERSION_PATCH}
  VELMORA_VERSION_TWEAK=${PROJECT_VERSION_TWEAK}
  VELMORA_VERSION_STRING="${PROJECT_VERSION}"
  QT_NO_KEYWORDS)
# Guards for the product code, that is every target outside tests/: C casts,
# base classes that are deleted through a pointer without a virtual destructor,
# overloads that hide a virtual, connections to a function object that no
# context object ends (a hard error from Qt 6.7 on; the name is unknown to older
# Qt), and connections that narrow a signal's argument. The test programs keep
# the base settings: the guards are for the code that ships (and fuzz/, bench/).
set(velmora_guarded "$<NOT:$<PATH:IS_PREFIX,${PROJECT_SOURCE_DIR}/tests,$<TARGET_PROPERTY:SOURCE_DIR>>>")
target_compile_options(velmora_common INTERFACE
  "$<${velmora_guarded}:-Wold-style-cast;-Wnon-virtual-dtor;-Woverloaded-virtual>")
target_compile_definitions(velmora_common INTERFACE
  "$<${velmora_guarded}:QT_NO_CONTEXTLESS_CONNECT;QT_NO_NARROWING_CONVERSIONS_IN_CONNECT>")
if(VELMORA_WERROR)
  target_compile_options(velmora_common INTERFACE -Werror)
endif()
if(VELMORA_SANITIZE)
  target_compile_options(velmora_common INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(velmora_common INTERFACE -fsanitize=address,undefined)
endif()
if(VELMORA_FUZZ)
  target_compile_options(velmora_common INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(velmora_common INTERFACE -fsanitize=address,undefined)
endif()

# Compiles through ccache where it is installed. Paths under the source folder are
# hashed relative to it, and the build folder is left out of the hash, so a fresh
# clone in another folder (as CI makes) finds what an earlier build compiled.
# The sloppiness lets ccache cache files compiled with the test programs'
# precompiled header.
option(VELMORA_CCACHE "Compile through ccache when it is installed" ON)
if(VELMORA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(VELMORA_CCACHE_PROGRAM ccache)
  if(VELMORA_CCACHE_PROGRAM)
    set(velmora_launcher env "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" CCACHE_NOHASHDIR=1
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      "${VELMORA_CCACHE_PROGRAM}")
    set(CMAKE_C_COMPILER_LAUNCHER ${velmora_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${velmora_launcher})
  endif()
endif()
