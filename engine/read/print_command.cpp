// The print command ("p"): the extraction walk with each matching entry's data written to the
// command's output, one after another with nothing between them, and no file made.
#include "engine/read/entry_copy.h"
#include "engine/read/extract_walk.h"

void PrintEntry(const CCommandOptions& options, CCommandContext& context, CArchive& archive,
                const CEntryHeader& entry, const Destination& destination, CJobMeter& meter,
                CFirstProblem& problem) {
  NoteCopy(problem, CopyEntry(options, context, archive, entry, destination, &meter), entry.name);
}
