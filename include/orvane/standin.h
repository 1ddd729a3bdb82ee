/*
 * The Linux stand-in's own calls for hosts and demos. They belong to
 * libovstandin.so, never to liborvane's export table.
 */
#ifndef ORVANE_STANDIN_H
#define ORVANE_STANDIN_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Adds a record to the stand-in's journal (and to the ORVANE_JOURNAL file),
 * so a host can report what it saw where tests and demos read the rest. */
void OVJournalRecord(const char* name, const char* const* args, size_t count);

#ifdef __cplusplus
}
#endif

#endif
