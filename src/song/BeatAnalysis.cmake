# Beat grid, beat analysis and tuner: sources of the song library.
target_sources (vn_song PRIVATE
    BeatGrid.cpp BeatGrid.h
    OnsetEnvelopes.cpp OnsetEnvelopes.h
    BeatAnalysis.cpp BeatAnalysis.h
    TunerFifo.cpp TunerFifo.h
    Tuner.cpp Tuner.h)
