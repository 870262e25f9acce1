# Run by `cmake --install`: writes the files that name paths of the installation being made
# (the desktop entry's Exec line, the launcher, the manual page of mavelo) and the ones that
# carry the version and the application id, then installs them. CMAKE_INSTALL_PREFIX is the
# prefix of this installation here, --prefix included.
#
# In: MAVELO_TEMPLATES (this folder), MAVELO_STAGE (a folder for the written files),
#     MAVELO_BINDIR, MAVELO_DATADIR, MAVELO_MANDIR, MAVELO_HELPER_DIR (relative to the
#     prefix, or absolute),
#     MAVELO_APP_ID, MAVELO_PROJECT_LICENSE, PROJECT_VERSION.

function(mavelo_full_path out dir)
    if(IS_ABSOLUTE "${dir}")
        set(path "${dir}")
    else()
        set(path "${CMAKE_INSTALL_PREFIX}/${dir}")
    endif()
    cmake_path(ABSOLUTE_PATH path NORMALIZE)
    string(REGEX REPLACE "(.)/+$" "\\1" path "${path}")
    set(${out} "${path}" PARENT_SCOPE)
endfunction()

# A path as one word of a POSIX shell script: single quotes, each quote written as '\''.
function(mavelo_shell_word out path)
    string(REPLACE "'" "'\\''" quoted "${path}")
    set(${out} "'${quoted}'" PARENT_SCOPE)
endfunction()

# A path as the program of a desktop entry's Exec key: plain when it holds no reserved
# character, else in double quotes with ", `, $ and \ escaped; then the escapes of a string
# value (\ doubled) and of field codes (% doubled).
function(mavelo_exec_word out path)
    if(path MATCHES "[\n\r\t]")
        message(FATAL_ERROR "mavelo: the install path '${path}' holds a control character")
    endif()
    if(path MATCHES "^[A-Za-z0-9/._+,:@=-]+$")
        set(word "${path}")
    else()
        string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" word "${path}")
        set(word "\"${word}\"")
    endif()
    string(REPLACE "\\" "\\\\" word "${word}")
    string(REPLACE "%" "%%" word "${word}")
    set(${out} "${word}" PARENT_SCOPE)
endfunction()

mavelo_full_path(bindir "${MAVELO_BINDIR}")
mavelo_full_path(datadir "${MAVELO_DATADIR}")

mavelo_shell_word(MAVELO_BIN_SH "${bindir}/mavelo")
mavelo_shell_word(MAVELO_DEFAULT_PREFS_SH "${datadir}/mavelo/Mavelo1.prf")
mavelo_exec_word(MAVELO_LAUNCH_EXEC "${bindir}/mavelo-launch")
# In roff, a backslash starts an escape: \e prints one.
string(REPLACE "\\" "\\e" MAVELO_DATADIR_MAN "${datadir}")
mavelo_full_path(helperdir "${MAVELO_HELPER_DIR}")
string(REPLACE "\\" "\\e" MAVELO_HELPER_MAN "${helperdir}")

# One staging folder per prefix, so that installs to two prefixes at once never share a file;
# removed once its files are installed.
string(MD5 stage_key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(stage "${MAVELO_STAGE}/${stage_key}")
file(MAKE_DIRECTORY "${stage}")

configure_file("${MAVELO_TEMPLATES}/mavelo-launch.in" "${stage}/mavelo-launch" @ONLY)
configure_file("${MAVELO_TEMPLATES}/mavelo.desktop.in" "${stage}/${MAVELO_APP_ID}.desktop" @ONLY)
configure_file("${MAVELO_TEMPLATES}/mavelo.metainfo.xml.in"
               "${stage}/${MAVELO_APP_ID}.metainfo.xml" @ONLY)
configure_file("${MAVELO_TEMPLATES}/mavelo.1.in" "${stage}/mavelo.1" @ONLY)
configure_file("${MAVELO_TEMPLATES}/mavelo-conv.1.in" "${stage}/mavelo-conv.1" @ONLY)

file(INSTALL "${stage}/mavelo-launch" DESTINATION "${bindir}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                      WORLD_READ WORLD_EXECUTE)
file(INSTALL "${stage}/${MAVELO_APP_ID}.desktop" DESTINATION "${datadir}/applications")
file(INSTALL "${stage}/${MAVELO_APP_ID}.metainfo.xml" DESTINATION "${datadir}/metainfo")
mavelo_full_path(mandir "${MAVELO_MANDIR}")
file(INSTALL "${stage}/mavelo.1" "${stage}/mavelo-conv.1" DESTINATION "${mandir}/man1")
file(REMOVE_RECURSE "${stage}")
