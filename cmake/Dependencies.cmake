# Third-party libraries. scripts/packages.txt lists the Debian packages that bring them.

find_package(Threads REQUIRED)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Sql)
find_package(glog REQUIRED)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
find_package(OpenMesh REQUIRED)
find_package(TBB REQUIRED)
find_package(nanoflann REQUIRED)
find_package(embree 3 REQUIRED)
find_package(Open3D REQUIRED)

find_package(PkgConfig REQUIRED)
pkg_check_modules(lib3mf REQUIRED IMPORTED_TARGET lib3MF)
pkg_check_modules(stb REQUIRED IMPORTED_TARGET stb)

# For packages whose own CMake files are missing, or ask for much that we do not link.
function(velm_import name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "HEADER;SUFFIX" "LIBRARIES")
    add_library(velm::${name} INTERFACE IMPORTED)
    find_path(VELM_${name}_INCLUDE ${arg_HEADER} PATH_SUFFIXES ${arg_SUFFIX} REQUIRED)
    target_include_directories(velm::${name} INTERFACE ${VELM_${name}_INCLUDE})
    foreach(library IN LISTS arg_LIBRARIES)
        find_library(VELM_${library}_LIBRARY ${library} REQUIRED)
        target_link_libraries(velm::${name} INTERFACE ${VELM_${library}_LIBRARY})
    endforeach()
endfunction()

velm_import(opencv HEADER opencv2/imgproc.hpp SUFFIX opencv4 LIBRARIES opencv_core opencv_imgproc)
velm_import(openvdb HEADER openvdb/openvdb.h LIBRARIES openvdb Imath-3_1)
