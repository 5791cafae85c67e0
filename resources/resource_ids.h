// Resource ids of kelpa.dll, shared by kelpa.rc and the code that loads them.
#pragma once

// The export job's error texts.
#define IDS_INVALID_FOLDER 1000  // the packed file's folder cannot be made current
#define IDS_SPLIT_PATH 1001      // no memory while splitting the file path
#define IDS_ENGINE_ERROR 1002    // the archive engine refused the create command
