# Copies the built-in preset collections into the user's presets folder:
#   cmake -DVL_COLLECTIONS=<tree>/app/presets/collections -P InstallPresets.cmake
# The folder is "$XDG_DATA_HOME/Varnel Labs/Sorbel 3/Presets" ($XDG_DATA_HOME defaults to
# ~/.local/share), or VL_PRESETS_DIR when given. Shipped files are refreshed; the user's
# own presets and collections are left alone.
if(NOT VL_PRESETS_DIR)
  if(DEFINED ENV{XDG_DATA_HOME} AND NOT "$ENV{XDG_DATA_HOME}" STREQUAL "")
    set(VL_PRESETS_DIR "$ENV{XDG_DATA_HOME}/Varnel Labs/Sorbel 3/Presets")
  else()
    set(VL_PRESETS_DIR "$ENV{HOME}/.local/share/Varnel Labs/Sorbel 3/Presets")
  endif()
endif()
file(GLOB collections LIST_DIRECTORIES true "${VL_COLLECTIONS}/*")
foreach(dir ${collections})
  if(IS_DIRECTORY "${dir}")
    get_filename_component(name "${dir}" NAME)
    file(GLOB presets "${dir}/*.vpp")
    file(COPY ${presets} DESTINATION "${VL_PRESETS_DIR}/${name}")
  endif()
endforeach()
message(STATUS "Preset collections installed in ${VL_PRESETS_DIR}")
