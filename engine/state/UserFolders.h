#pragma once

#include <juce_core/juce_core.h>

/** The product's per-user folders. Neither getter creates anything; both return an empty
    File when the user has no home folder (none, empty, or the root of the disk), never a
    folder at the root of the disk. */
juce::File getSettingsFolder();
juce::File getDocumentsFolder();

/** The settings folder's "raccourcis.xml", or an empty File: then it is neither read nor written. */
juce::File getShortcutsFile();

/** For the writers of exported files: the documents folder, created when missing. Without
    one, or when it cannot be created, an empty File and the French reason in `errorMessage`. */
juce::File prepareExportFolder (juce::String& errorMessage);

/** The French reasons given by prepareExportFolder. */
extern const char* const noExportFolderMessage;
extern const char* const exportFolderNotCreatedMessage;
