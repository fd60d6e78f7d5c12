# Compiler settings and the layout of the build folder, for every target.

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_LINK_DEPENDS_NO_SHARED ON)
set(CMAKE_OPTIMIZE_DEPENDENCIES ON)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
endif()

find_program(VELM_CCACHE ccache)
if(VELM_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${VELM_CCACHE})
endif()

# The build folder and the install folder look alike, so the host finds the plug-in in the same place in both.
set(VELM_LIBRARY_FOLDER lib/velm)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${VELM_LIBRARY_FOLDER})
if(APPLE)
    set(CMAKE_INSTALL_RPATH "@loader_path;@loader_path/../${VELM_LIBRARY_FOLDER}")
else()
    set(CMAKE_INSTALL_RPATH "$ORIGIN;$ORIGIN/../${VELM_LIBRARY_FOLDER}")
endif()

include_directories(${PROJECT_SOURCE_DIR})

# Qt's `emit` breaks TBB's headers.
add_compile_definitions(QT_NO_KEYWORDS)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # Without contraction the same input gives the same bits on every processor.
    add_compile_options(-Wall -Wextra -ffp-contract=off -fno-math-errno -fvisibility-inlines-hidden)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # These guess, and guess wrong inside Eigen and the standard library.
        add_compile_options(-Wno-maybe-uninitialized -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread
                            -Wno-restrict -fno-semantic-interposition)
    endif()
    if(VELM_WERROR)
        add_compile_options(-Werror)
    endif()
    if(VELM_SANITIZE)
        add_compile_options(-fsanitize=${VELM_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
        add_link_options(-fsanitize=${VELM_SANITIZE})
    endif()
endif()
