# The program itself, the top layer: application object, main window, scaled
# content and the single-instance guard in vn_shell, which the program and
# tests/app link; main() alone in the executable. Nothing includes its headers.
add_library (vn_shell STATIC
    ${CMAKE_CURRENT_LIST_DIR}/MainWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/MainWindow.h
    ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.cpp ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.h
    ${CMAKE_CURRENT_LIST_DIR}/VantreloApp.cpp ${CMAKE_CURRENT_LIST_DIR}/VantreloApp.h)
target_link_libraries (vn_shell PUBLIC vantrelo_core PRIVATE vn_warnings)
target_compile_definitions (vn_shell PUBLIC VN_VERSION="${PROJECT_VERSION}")
add_library (vn::shell ALIAS vn_shell)

juce_add_gui_app (Vantrelo
    PRODUCT_NAME "Vantrelo"
    COMPANY_NAME "Vantrelo"
    VERSION ${PROJECT_VERSION})

target_sources (Vantrelo PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Main.cpp)
target_link_libraries (Vantrelo PRIVATE vn_shell vn_warnings)
set_target_properties (Vantrelo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
