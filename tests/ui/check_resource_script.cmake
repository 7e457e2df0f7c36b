# Compiles the Windows resource script with the MinGW resource compiler,
# reads the result back and checks the icon and the version block.
#   cmake -DRC_FILE=<t7t9.rc> -DWORK_DIR=<folder> -P check_resource_script.cmake
find_program(WINDRES x86_64-w64-mingw32-windres)
find_program(CPP NAMES cpp)
if(NOT WINDRES OR NOT CPP)
    message("SKIPPED: x86_64-w64-mingw32-windres or cpp is not installed")
    return()
endif()

file(MAKE_DIRECTORY "${WORK_DIR}")
set(res "${WORK_DIR}/t7t9.res")
set(back "${WORK_DIR}/t7t9-back.rc")

execute_process(
    COMMAND "${WINDRES}" --preprocessor=${CPP} --preprocessor-arg=-xc
            --preprocessor-arg=-DRC_INVOKED
            -i "${RC_FILE}" -O res -o "${res}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "windres could not compile ${RC_FILE}")
endif()
execute_process(COMMAND "${WINDRES}" -i "${res}" -O rc -o "${back}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "windres could not read back ${res}")
endif()
file(READ "${back}" text)

set(expected
    "LANGUAGE 9, 1"
    "\"IDI_ICON1\" 14 /\\* RT_GROUP_ICON \\*/"
    "0, 1, 1,[^\n]*Has 1 elements"
    "\"\\\\200\\\\200\\\\000\\\\000\", 1, 32, 0x10828L, 1"
    "1 VERSIONINFO"
    "FILEFLAGSMASK 0x3f\n FILEOS 0x4\n FILETYPE 0x1\n"
    "BLOCK \"040904b0\""
    "VALUE \"CompanyName\", \"\"\n *VALUE \"FileDescription\", \"\"\n *VALUE \"FileVersion\", \"0.0.0.0\"\n *VALUE \"LegalCopyright\", \"\"\n *VALUE \"OriginalFilename\", \"t7t9-download-tool.exe\"\n *VALUE \"ProductName\", \"vexa\"\n *VALUE \"ProductVersion\", \"0.0.0.0\"\n *END"
    "VALUE \"Translation\", 0x409, 1200")
foreach(pattern IN LISTS expected)
    if(NOT text MATCHES "${pattern}")
        message(FATAL_ERROR "compiled resources lack: ${pattern}\n--- read back:\n${text}")
    endif()
endforeach()

# Fixed part: all versions 0.0.0.0, flags 0, subtype 0, date 0; windres
# leaves out what is zero.
foreach(zero FILEVERSION PRODUCTVERSION "FILEFLAGS " FILESUBTYPE)
    if(text MATCHES "${zero}")
        message(FATAL_ERROR "unexpected non-zero ${zero}\n--- read back:\n${text}")
    endif()
endforeach()
message("resource script compiles: icon IDI_ICON1 and version block as expected")
