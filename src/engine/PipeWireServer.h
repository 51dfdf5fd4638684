#pragma once

/*  What a running PipeWire says of its default source and its clock, for
    the ALSA plug-in through which the program reaches it: the plug-in takes
    any number of channels and PipeWire mixes the source's channels into as
    many as are opened, so the program opens the source's own. */
namespace vn
{
struct PipeWireDefaults
{
    int sourceChannels = 0;   ///< capture ports of the default source; 0 when unknown
    int clockRate = 0;        ///< the rate the graph runs at; 0 when unknown
};

/** Asks the PipeWire of this session (its socket in XDG_RUNTIME_DIR), at
    most timeoutMs; all 0 when none runs or it does not answer in time. */
PipeWireDefaults askPipeWire (int timeoutMs = 1000);
}
