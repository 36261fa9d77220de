#include "engine/beatbox/UserSampleLoader.h"
#include "platform/FileKinds.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <new>

namespace
{
    constexpr juce::int64 maxFramesPerCompressedByte = 8192;
    constexpr unsigned int maxFileChannels = 64;

    bool isUncompressed (const juce::String& formatName)
    {
        return formatName.startsWithIgnoreCase ("WAV") || formatName.startsWithIgnoreCase ("AIFF");
    }

    /** The channel count the header declares: the framework's WAV and AIFF readers widen its
        16 bits as a signed number, so 65535 reaches us as 4294967295. */
    unsigned int declaredChannels (const juce::AudioFormatReader& reader)
    {
        return isUncompressed (reader.getFormatName()) ? (reader.numChannels & 0xffffu) : reader.numChannels;
    }
}

bool UserSampleLoader::load (const juce::File& file, Loaded& result, juce::String& errorMessage)
{
    const auto name = file.getFileName();
    try
    {
        // Only a regular file is opened: a FIFO blocks its reader, a device never ends.
        if (file.exists() && ! FileKinds::isRegularFile (file))
        {
            errorMessage = "Ce n'est pas un fichier audio ordinaire (dossier, peripherique ou tube) : " + name;
            return false;
        }

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (FileKinds::isRegularFile (file) ? formats.createReaderFor (file) : nullptr);
        if (reader == nullptr)
        {
            errorMessage = "Impossible de lire ce fichier audio (WAV, AIFF ou FLAC attendu) : " + name;
            return false;
        }

        const double rate = reader->sampleRate;
        if (! std::isfinite (rate) || rate < minSampleRate || rate > maxSampleRate)
        {
            errorMessage = "Frequence d'echantillonnage inutilisable (" + juce::String (rate, 0) + " Hz) : " + name;
            return false;
        }
        if (reader->numChannels < 1)
        {
            errorMessage = "Le fichier ne contient aucun canal audio : " + name;
            return false;
        }

        // The framework's WAV and AIFF readers divide their buffer by the frame size the header
        // gives: a frame of zero bytes crashes them, one larger than their buffer makes them loop
        // for ever. Only the usual sample sizes and a sane number of channels are read.
        if (isUncompressed (reader->getFormatName()))
        {
            const auto bits = reader->bitsPerSample;
            if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || reader->numChannels > maxFileChannels)
            {
                errorMessage = "Format d'echantillons non pris en charge (" + juce::String (bits) + " bits, "
                               + juce::String (declaredChannels (*reader)) + " canaux) : " + name;
                return false;
            }
        }

        // The header's length is only a claim: at most 10 seconds, and never more frames than the
        // file's bytes can hold. An uncompressed file that claims more is damaged; a compressed one
        // cannot pack more than a few thousand frames into a byte.
        auto frames = juce::jmin (reader->lengthInSamples, (juce::int64) (rate * maxSeconds));
        if (isUncompressed (reader->getFormatName()))
        {
            const auto bytesPerFrame = (juce::int64) reader->numChannels * (juce::int64) juce::jmax (1u, reader->bitsPerSample / 8);
            if (frames > file.getSize() / bytesPerFrame)
            {
                errorMessage = "Fichier audio endommage (il annonce plus de son qu'il n'en contient) : " + name;
                return false;
            }
        }
        else
        {
            frames = juce::jmin (frames, file.getSize() * maxFramesPerCompressedByte);
        }
        if (frames < 2)
        {
            errorMessage = "Le fichier ne contient aucun son utilisable : " + name;
            return false;
        }

        const int channels = (int) juce::jmin (reader->numChannels, 2u);
        auto buffer = std::make_shared<juce::AudioBuffer<float>> (channels, (int) frames);
        buffer->clear();
        if (! reader->read (buffer.get(), 0, (int) frames, 0, true, channels > 1))
        {
            errorMessage = "La lecture du fichier audio a echoue : " + name;
            return false;
        }

        result.sample = std::move (buffer);
        result.sampleRate = rate;
        return true;
    }
    catch (const std::bad_alloc&)
    {
        errorMessage = "Memoire insuffisante pour charger ce fichier audio : " + name;
        return false;
    }
}
