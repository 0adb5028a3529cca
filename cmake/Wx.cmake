# wxWidgets as imported targets, straight from wx-config:
#   wx::base  wxBase only. The non-GUI libraries compile with wxUSE_GUI=0 as a
#             private definition (tessaly_library), so a GUI header there fails
#             the build while GUI code that links them keeps the full wx.
#   wx::core  wxBase + the GTK core library.
#   wx::stc   the styled text control on top of wx::core.
find_program(WX_CONFIG NAMES wx-config REQUIRED)

function(tessaly_wx_target name libs)
  execute_process(COMMAND ${WX_CONFIG} --cxxflags ${libs}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${WX_CONFIG} --libs ${libs}
                  OUTPUT_VARIABLE linkflags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(linkflags UNIX_COMMAND "${linkflags}")
  set(includes "")
  set(defs "")
  set(opts "")
  foreach(f IN LISTS flags)
    if(f MATCHES "^-I(.*)")
      list(APPEND includes "${CMAKE_MATCH_1}")
    elseif(f STREQUAL "-DwxUSE_GUI=0")
      # set per library instead, see tessaly_library
    elseif(f MATCHES "^-D(.*)")
      list(APPEND defs "${CMAKE_MATCH_1}")
    else()
      list(APPEND opts "${f}")
    endif()
  endforeach()
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${includes}"
    INTERFACE_COMPILE_DEFINITIONS "${defs}"
    INTERFACE_COMPILE_OPTIONS "${opts}"
    INTERFACE_LINK_LIBRARIES "${linkflags}")
endfunction()

tessaly_wx_target(wx::base base)
tessaly_wx_target(wx::core core,base)
tessaly_wx_target(wx::stc stc,core,base)
