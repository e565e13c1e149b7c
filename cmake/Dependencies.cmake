# Every Debian library the project links, found once, as imported targets.
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(PANGO REQUIRED IMPORTED_TARGET pangocairo)
pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 xrandr xtst xfixes xext xi)
pkg_check_modules(ZBAR IMPORTED_TARGET zbar)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(LIBSECRET IMPORTED_TARGET libsecret-1)
find_library(PAM_LIBRARY pam)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# The text of PDFs (poppler) and of word-processing files (their XML, by libxml2's reader).
pkg_check_modules(POPPLERCPP REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
# GSettings of the desktop (GLib's GIO), and the desktop picture's decoding.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(GDKPIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
pkg_check_modules(LIBPULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(CANBERRA REQUIRED IMPORTED_TARGET libcanberra)
# On-device dictation: PocketSphinx and its installed en-US model. Debian's .pc names
# /usr/include/sphinxbase, which it doesn't ship, so only the folders that exist are used.
pkg_check_modules(POCKETSPHINX REQUIRED pocketsphinx)
add_library(halvo_pocketsphinx INTERFACE)
foreach(dir IN LISTS POCKETSPHINX_INCLUDE_DIRS)
  if(EXISTS ${dir})
    target_include_directories(halvo_pocketsphinx SYSTEM INTERFACE ${dir})
  endif()
endforeach()
# Its headers only: the libraries are opened with the first dictation (dlopen).
target_link_libraries(halvo_pocketsphinx INTERFACE ${CMAKE_DL_LIBS})
# The language of a prompter script (CLD2); Debian ships no .pc for it.
find_library(CLD2_LIBRARY cld2 REQUIRED)
find_path(CLD2_INCLUDE_DIR cld2/public/compact_lang_det.h REQUIRED)
add_library(halvo_cld2 INTERFACE)
target_include_directories(halvo_cld2 SYSTEM INTERFACE ${CLD2_INCLUDE_DIR})
target_link_libraries(halvo_cld2 INTERFACE ${CLD2_LIBRARY})
# Calendar files (the folder calendars' .ics events).
pkg_check_modules(LIBICAL REQUIRED IMPORTED_TARGET libical)
