# The program itself, the top layer: application object, main window and
# main, a thin executable over vantrelo_core. Nothing includes its headers.
juce_add_gui_app (Vantrelo
    PRODUCT_NAME "Vantrelo"
    COMPANY_NAME "Vantrelo"
    VERSION ${PROJECT_VERSION})

target_sources (Vantrelo PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Main.cpp)
target_link_libraries (Vantrelo PRIVATE vantrelo_core vn_warnings)
target_compile_definitions (Vantrelo PRIVATE VN_VERSION="${PROJECT_VERSION}")
set_target_properties (Vantrelo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
