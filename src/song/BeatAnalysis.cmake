# Beat grid, beat analysis and tuner: sources of the song library.
target_sources (vn_song PRIVATE
    BeatGrid.cpp BeatGrid.h
    OnsetEnvelopes.cpp OnsetEnvelopes.h
    BeatAnalysis.cpp BeatAnalysis.h
    TunerFifo.cpp TunerFifo.h
    Tuner.cpp Tuner.h)

# The onset spectra are most of the analysis time: let the compiler vectorise
# the FFT loops fully.
set_source_files_properties (OnsetEnvelopes.cpp PROPERTIES COMPILE_OPTIONS "-O3;-fno-math-errno")
