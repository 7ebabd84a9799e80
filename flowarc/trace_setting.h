#pragma once

#include <QString>

// Whether the window records everything that goes over the line (see meter/link/frame_trace.h),
// kept in the user's configuration file beside the link settings
// ($XDG_CONFIG_HOME/vq530/flowarc.conf): "trace/enabled" (false unless set to true) and
// "trace/file" (the trace's path; $XDG_DATA_HOME/vq530/flowarc-trace.jsonl when empty).
namespace flowarc {

struct TraceSetting {
    bool enabled = false;
    QString file; // never empty: the default when none is set
    bool defaultFile = true;
};

TraceSetting traceSetting();
QString defaultTraceFile();

// A folder that cannot be written costs only the remembering: no error is raised.
void rememberTraceEnabled(bool enabled);

} // namespace flowarc
