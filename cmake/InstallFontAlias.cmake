# Install-time part of the font alias (ui/CMakeLists.txt): puts the alias
# where fontconfig reads configuration for the prefix being installed to.
#   /usr, /usr/local and other system prefixes: /etc/fonts/conf.d
#   a prefix inside the home folder (e.g. ~/.local): the user's fontconfig
#   folder, $XDG_CONFIG_HOME/fontconfig/conf.d (~/.config/fontconfig/conf.d)
# T7T9_FONTCONFIG_DIR, given to cmake --install as an environment variable,
# names another folder. DESTDIR is honoured.
if(NOT T7T9_FONT_ALIAS)
    message(FATAL_ERROR "T7T9_FONT_ALIAS is not set")
endif()

get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" REALPATH)
set(in_home FALSE)
if(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
    get_filename_component(home "$ENV{HOME}" REALPATH)
    string(FIND "${prefix}/" "${home}/" at)
    if(at EQUAL 0 AND NOT home STREQUAL "/")
        set(in_home TRUE)
    endif()
endif()

if(DEFINED ENV{T7T9_FONTCONFIG_DIR})
    set(folder "$ENV{T7T9_FONTCONFIG_DIR}")
elseif(in_home AND DEFINED ENV{XDG_CONFIG_HOME} AND NOT "$ENV{XDG_CONFIG_HOME}" STREQUAL "")
    set(folder "$ENV{XDG_CONFIG_HOME}/fontconfig/conf.d")
elseif(in_home)
    set(folder "$ENV{HOME}/.config/fontconfig/conf.d")
else()
    set(folder "/etc/fonts/conf.d")
endif()

# file(INSTALL) puts DESTDIR in front by itself.
file(INSTALL "${T7T9_FONT_ALIAS}" DESTINATION "${folder}")
