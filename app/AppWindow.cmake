# The application object, its recent lists and the reader executable. Included by
# app/CMakeLists.txt; the option block and the helpers are listed there.
target_sources(tomelark_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CommandLineInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IniRecentList.cpp
)

if(TOMELARK_BUILD_GUI)
  target_sources(tomelark_gui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AboutDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GuiHelpers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TomelarkApp.cpp
  )
  add_executable(tomelark ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(tomelark PRIVATE tomelark_gui)
  set_target_properties(tomelark PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
