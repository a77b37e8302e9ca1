# Everything every target shares: language level, warnings, sanitizers.
add_library(zembrix_settings INTERFACE)
target_compile_features(zembrix_settings INTERFACE cxx_std_20)
target_compile_options(zembrix_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Wimplicit-fallthrough -Wformat=2)
if(ZEMBRIX_WERROR)
  target_compile_options(zembrix_settings INTERFACE -Werror)
endif()
if(ZEMBRIX_SANITIZE)
  target_compile_options(zembrix_settings INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(zembrix_settings INTERFACE -fsanitize=address,undefined)
  # GCC 12 finds null dereferences inside libstdc++ (istreambuf_iterator, vector
  # copies) in optimised code that is not instrumented; the sanitizer build is
  # where the warning holds, so it is asked for there.
  target_compile_options(zembrix_settings INTERFACE -Wnull-dereference)
  target_compile_definitions(zembrix_settings INTERFACE _GLIBCXX_ASSERTIONS)
endif()
if(EMSCRIPTEN)
  # wasm32 has a 32-bit size_t and long. The engine holds at most kMaxFileSize
  # (256 MB) of file in memory, so the 64-bit offsets and 32-bit indexes these
  # two warnings flag there always fit; the 64-bit builds keep both.
  target_compile_options(zembrix_settings INTERFACE -Wno-shorten-64-to-32 -Wno-sign-conversion)
endif()
