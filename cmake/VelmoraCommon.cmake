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
