# libdeflate as the target libdeflate::libdeflate, where this build has one: a static library
# compiled here from Debian's source package of the version this machine's libdeflate-dev comes
# from, which scripts/install-deps.sh unpacks below /usr/src/libdeflate. Windows needs it (Debian
# has no MinGW build of the library); Linux takes it too, because Debian's hardened shared build
# compresses about 10 % slower, which a tree of small files pays for every one of them. Without
# the source, Linux links the system's library and Windows uses zlib.

# The compressor once more, its hash tables sized for inputs of a few KiB: the target
# quarnel_libdeflate_small, its functions named quarnel_small_* instead of libdeflate_*, and
# QUARNEL_SMALL_INPUT_COMPRESSOR defined for its users. Every call clears the tables, and clearing
# the regular ones (192 KiB at levels 2 to 9) took a third of the time of compressing a file of
# 500 bytes. The sources are copied with the table sizes changed; where a version of the library
# names them otherwise, there is no such target and every input takes the regular compressor.
function(quarnel_small_input_compressor)
    set(source ${QUARNEL_LIBDEFLATE_SOURCE_DIR})
    set(copy ${CMAKE_BINARY_DIR}/libdeflate-small)
    file(REMOVE_RECURSE ${copy})
    file(COPY ${source}/lib ${source}/common_defs.h ${source}/libdeflate.h DESTINATION ${copy})
    # 4 and 8 K entries: a slot or two for each position of an input of 4 KiB.
    foreach(change "hc_matchfinder.h;HC_MATCHFINDER_HASH3_ORDER;12" "hc_matchfinder.h;HC_MATCHFINDER_HASH4_ORDER;13"
                   "ht_matchfinder.h;HT_MATCHFINDER_HASH_ORDER;12")
        list(GET change 0 header)
        list(GET change 1 name)
        list(GET change 2 order)
        file(READ ${copy}/lib/${header} text)
        string(REGEX REPLACE "#define ${name}[ \t]+[0-9]+" "#define ${name} ${order}" changed "${text}")
        if(changed STREQUAL text)
            message(STATUS "libdeflate: no ${name} in ${header}; no compressor for small inputs")
            return()
        endif()
        file(WRITE ${copy}/lib/${header} "${changed}")
    endforeach()
    add_library(quarnel_libdeflate_small STATIC ${copy}/lib/deflate_compress.c ${copy}/lib/zlib_compress.c)
    target_compile_options(quarnel_libdeflate_small PRIVATE -O2 -fomit-frame-pointer -std=c99 -D_ANSI_SOURCE -w)
    foreach(name alloc_compressor free_compressor deflate_compress deflate_compress_bound get_compression_level
                 zlib_compress zlib_compress_bound)
        target_compile_definitions(quarnel_libdeflate_small PRIVATE libdeflate_${name}=quarnel_small_${name})
    endforeach()
    # The rest (allocation, checksums) is the regular library's; libdeflate::libdeflate is both.
    target_link_libraries(quarnel_libdeflate_small PUBLIC quarnel_libdeflate)
    target_compile_definitions(quarnel_libdeflate_small INTERFACE QUARNEL_SMALL_INPUT_COMPRESSOR)
    add_library(libdeflate::libdeflate ALIAS quarnel_libdeflate_small)
endfunction()

file(GLOB quarnel_libdeflate_trees LIST_DIRECTORIES true /usr/src/libdeflate/libdeflate-*)
list(SORT quarnel_libdeflate_trees COMPARE NATURAL)
list(POP_BACK quarnel_libdeflate_trees quarnel_libdeflate_default)
set(QUARNEL_LIBDEFLATE_SOURCE_DIR "${quarnel_libdeflate_default}" CACHE PATH "libdeflate's source tree")
if(EXISTS "${QUARNEL_LIBDEFLATE_SOURCE_DIR}/libdeflate.h")
    file(GLOB quarnel_libdeflate_sources
        ${QUARNEL_LIBDEFLATE_SOURCE_DIR}/lib/*.c ${QUARNEL_LIBDEFLATE_SOURCE_DIR}/lib/x86/*.c)
    add_library(quarnel_libdeflate STATIC ${quarnel_libdeflate_sources})
    target_include_directories(quarnel_libdeflate SYSTEM PUBLIC ${QUARNEL_LIBDEFLATE_SOURCE_DIR})
    # Its own code, built with its makefile's flags (these come after the build type's);
    # our warning flags are not its business.
    target_compile_options(quarnel_libdeflate PRIVATE -O2 -fomit-frame-pointer -std=c99 -D_ANSI_SOURCE -w)
    quarnel_small_input_compressor()
    if(NOT TARGET libdeflate::libdeflate)
        add_library(libdeflate::libdeflate ALIAS quarnel_libdeflate)
    endif()
elseif(WIN32)
    message(WARNING "libdeflate's source package is not below /usr/src/libdeflate "
        "(scripts/install-deps.sh fetches it): the Windows build uses zlib")
else()
    find_library(QUARNEL_LIBDEFLATE_LIBRARY NAMES deflate)
    find_path(QUARNEL_LIBDEFLATE_INCLUDE NAMES libdeflate.h)
    if(QUARNEL_LIBDEFLATE_LIBRARY AND QUARNEL_LIBDEFLATE_INCLUDE)
        add_library(libdeflate::libdeflate UNKNOWN IMPORTED)
        set_target_properties(libdeflate::libdeflate PROPERTIES
            IMPORTED_LOCATION ${QUARNEL_LIBDEFLATE_LIBRARY}
            INTERFACE_INCLUDE_DIRECTORIES ${QUARNEL_LIBDEFLATE_INCLUDE})
    endif()
endif()
