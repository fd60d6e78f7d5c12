# Every source and header below `folder`, so that a new file needs no entry in a list.
function(velm_sources variable folder)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h)
    set(${variable} ${sources} PARENT_SCOPE)
endfunction()

# The library velm_<name> from the current folder; further arguments are those of target_link_libraries. It is shared,
# so that host, plug-in and tests see one copy of each process-wide object.
function(velm_platform_library name)
    velm_sources(sources ${CMAKE_CURRENT_SOURCE_DIR})
    add_library(velm_${name} SHARED ${sources})
    set_target_properties(velm_${name} PROPERTIES WINDOWS_EXPORT_ALL_SYMBOLS ON)
    target_link_libraries(velm_${name} ${ARGN})
    install(TARGETS velm_${name} LIBRARY DESTINATION ${VELM_LIBRARY_FOLDER})
endfunction()
