#pragma once

#include <juce_core/juce_core.h>

/** The product's per-user folders. Neither getter creates anything; both return an empty
    File when the system gives no base folder, never a folder at the root of the disk. */
juce::File getSettingsFolder();
juce::File getDocumentsFolder();

/** The settings folder's "raccourcis.xml", or an empty File. */
juce::File getShortcutsFile();
