# The application object, its recent lists and the reader executable. Included by
# app/CMakeLists.txt; the option block and the helpers are listed there.
target_sources(tomelark_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CommandLineInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IniRecentList.cpp
)

if(TOMELARK_BUILD_GUI)
  target_sources(tomelark_gui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AboutDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QtTextsSupplement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GuiHelpers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TomelarkApp.cpp
  )
  add_executable(tomelark ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(tomelark PRIVATE tomelark_gui)
  set_target_properties(tomelark PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  # The help page lies beside the reader, named after it, where its help
  # command looks for it.
  set(TOMELARK_HELP_PAGE ${CMAKE_BINARY_DIR}/tomelark.htm)
  add_custom_command(OUTPUT ${TOMELARK_HELP_PAGE}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/res/tomelark.htm ${TOMELARK_HELP_PAGE}
    DEPENDS ${CMAKE_SOURCE_DIR}/res/tomelark.htm
    VERBATIM)
  add_custom_target(tomelark_help_page ALL DEPENDS ${TOMELARK_HELP_PAGE})
  add_dependencies(tomelark tomelark_help_page)
endif()
