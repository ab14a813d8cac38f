#pragma once
// The shell's well-known folders, as this system has them: the desktop from the XDG user folders,
// the menu from $XDG_DATA_HOME/applications, program folders from "ProgramFiles" and
// "ProgramFiles(x86)" when set, else /opt and /usr/local.
#include <QString>

enum class KnownFolder {
    Desktop,
    PublicDesktop,   // "$PUBLIC/Desktop" when PUBLIC is set
    Programs,        // the user's menu entries
    CommonPrograms,  // no single folder here: the system menus are the XDG data folders
    StartMenu,       // same as Programs here, so none of its own
    CommonStartMenu, // none
    ProgramFiles,
    ProgramFilesX86,
};

// The folder with '/' separators, or "" when this system has none for the id.
QString knownFolderPath(KnownFolder id);
