# The libraries of the Windows build: the framework's codecs and image loaders as static
# libraries from LUMVO_WINDOWS_PREFIX, linked in full static order, and binaries that need the
# system's own DLLs only.
if(NOT LUMVO_WINDOWS_PREFIX)
    message(FATAL_ERROR "LUMVO_WINDOWS_PREFIX names the folder of the static Windows libraries")
endif()

set(prefix ${LUMVO_WINDOWS_PREFIX})
# The VST 2.4 header comes from the machine's fst package, outside the cross compiler's search path.
include_directories(SYSTEM ${prefix}/include ${prefix}/fst-include)
add_compile_definitions(FLAC__NO_DLL)

# Every binary, the test instrument included, links the codecs the framework's modules use.
# Setting the standard libraries replaces the system libraries CMake would add: they are listed again.
set(codecs vorbisenc vorbisfile vorbis FLAC ogg png16 jpeg z)
set(libraries "")
foreach(library ${codecs})
    string(APPEND libraries " ${prefix}/lib/lib${library}.a")
endforeach()
set(CMAKE_CXX_STANDARD_LIBRARIES "${libraries} -lssp -lkernel32 -luser32 -lgdi32 -lwinspool -lshell32 -lole32 -loleaut32 -luuid -lcomdlg32 -ladvapi32 -lwinmm -lws2_32 -lwininet -lversion -limm32 -lshlwapi -lrpcrt4 -lopengl32 -ldxgi -ldwmapi -lcrypt32")
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS "${CMAKE_${kind}_LINKER_FLAGS} -static")
endforeach()

add_library(LumvoCodecs INTERFACE)
