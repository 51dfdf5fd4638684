/*
 * Defines the model tables and the factory programs, and looks models up by instrument and index;
 * each program's instrument and model fields index these two tables.
 */
#include "amp/AmpPrograms.h"

#include <algorithm>

const ModelInfo guitarModels[4] = {
    { "British", "Mid-forward crunch", "4x12 closed", 0xffb8662c },
    { "American", "Clean and sparkly", "2x12 open", 0xff2f6e6a },
    { "Chime", "Glassy jangle", "2x12 open, bright", 0xff8a7f3c },
    { "Modern", "Tight high gain", "4x12 closed, tight", 0xff8e3b34 },
};

const ModelInfo bassModels[3] = {
    { "Vintage", "Warm, round tubes", "8x10", 0xffb8662c },
    { "Studio", "Clean DI, even", "1x15", 0xff2f6e6a },
    { "Growl", "Grit over clean lows", "4x10", 0xff8e3b34 },
};

// Instrument 1 entries use bassModels indices 0 to 2, and instrument 0 entries use guitarModels
// indices 0 to 3.
const FactoryProgram factoryPrograms[10] = {
    { "British Crunch", 0, 0, 5.5f, 6.0f, 1.5f },
    { "British Lead", 0, 0, 8.5f, 6.5f, 2.5f },
    { "Clean Sparkle", 0, 1, 3.0f, 7.0f, 2.5f },
    { "Clean Ambience", 0, 1, 4.0f, 7.0f, 6.5f },
    { "Chime Jangle", 0, 2, 4.5f, 6.5f, 2.0f },
    { "Modern Rhythm", 0, 3, 6.5f, 5.0f, 0.5f },
    { "Modern Lead", 0, 3, 8.5f, 6.0f, 2.5f },
    { "Vintage Bass", 1, 0, 4.0f, 4.5f, 3.5f },
    { "Studio DI", 1, 1, 2.0f, 5.0f, 5.5f },
    { "Growl Bass", 1, 2, 6.0f, 6.0f, 5.0f },
};

const ModelInfo& getModelInfo (int instrument, int model)
{
    // A guitar model of 7 clamps to index 3, Modern; instrument 2 or -1 falls through to the
    // guitar table.
    if (instrument == 1)
        return bassModels[std::clamp (model, 0, numBassModels - 1)];
    return guitarModels[std::clamp (model, 0, numGuitarModels - 1)];
}
