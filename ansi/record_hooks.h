// The kind-specific rules that the catalogue tables name but cannot state as data. Each hook
// converts (and, where it owns something, releases) one field of one kind.
#pragma once

#include "ansi/record_catalogue.h"

namespace ansi {

// InitRecord 32: the DEVMODEA the host points to, as an owned 220-byte DEVMODEW block.
extern const FieldHook kPrinterSettings;
// InitRecord 124: a text when the host record is newer than 124 bytes; for older ones an owned
// UTF-16 text naming the temporary folder.
extern const FieldHook kTemporaryFolderUnlessNewer;
// FontRecord 6: LOGFONTA -> LOGFONTW (the wide record is 32 bytes longer from here on).
extern const FieldHook kLogFont;
// AreaGridData 34: up to interfaceLevel 0x80000 the GridObjectData is taken only where 72 bytes
// can be read and its structSize is 72; otherwise the field stays null without failing.
extern const FieldHook kProbedGridObject;
// GridRecord 6 and 8: the counts A and B, each grown by one for an older record (or one without
// the value at 42) whose value at 26 (A) or 22 (B) is set.
extern const FieldHook kGridCountA;
extern const FieldHook kGridCountB;
// GridRecord 10: A GridRowRecords, row i converted with the record's GridObjectData, B and i.
extern const FieldHook kGridRows;
// GridRowRecord 20: the cell count N, derived for records older than 24 bytes.
extern const FieldHook kGridRowCellCount;
// GridCellRecord 18: a text or a value, decided by the object at 14.
extern const FieldHook kGridCellValue;

}  // namespace ansi
