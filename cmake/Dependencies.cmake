# Third-party libraries. scripts/packages.txt lists the Debian packages that bring them.

find_package(Threads REQUIRED)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Sql)
find_package(glog REQUIRED)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
find_package(OpenMesh REQUIRED)
find_package(TBB REQUIRED)
find_package(nanoflann REQUIRED)
find_package(embree 3 REQUIRED)

find_package(PkgConfig REQUIRED)
pkg_check_modules(lib3mf REQUIRED IMPORTED_TARGET lib3MF)
pkg_check_modules(stb REQUIRED IMPORTED_TARGET stb)

# OpenCV's own CMake files come only with all of its modules, and we use two.
find_path(VELM_OPENCV_INCLUDE opencv2/imgproc.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(VELM_OPENCV_CORE opencv_core REQUIRED)
find_library(VELM_OPENCV_IMGPROC opencv_imgproc REQUIRED)
add_library(velm::opencv INTERFACE IMPORTED)
target_include_directories(velm::opencv INTERFACE ${VELM_OPENCV_INCLUDE})
target_link_libraries(velm::opencv INTERFACE ${VELM_OPENCV_CORE} ${VELM_OPENCV_IMGPROC})
