/*
 * Lists every result code and message identifier once, as rows of an X-macro, and turns that list
 * into unsigned constants in vexcore::rc. VEX_RESULT_CODES takes the name of a four-argument macro
 * and calls it once per row. The enum below expands it keeping only name and identifier, while the
 * texts stay available to any other expansion of the same list. kFacilityFirst, kFacilityLast and
 * kMessagesFirst bound the identifiers, and hr turns an unsigned code into the signed result
 * value. Every identifier has its top bit set, so every hr value is negative.
 */
#pragma once
// Every result code and message identifier of the automation server, named
// once, with its catalogue texts (English, German). The catalogues
// ("server/catalogues/vexx2400dENU.txt", "...DEU.txt") hold exactly these
// rows: a test compares them both ways. Code names a code as `rc::Unbound`
// (its value) or `rc::hr(rc::Unbound)` where a result is wanted.
//
// Rows: X(name, identifier, English text, German text). Names that start
// with "Msg" are message identifiers only (a text given with another
// result); the others are results that carry their own message.
#include <cstdint>

// A macro passed as X receives (name, identifier, English text, German text) for each row, and an
// expansion that needs only some of them must still accept all four. Names become enumerators of
// one scope, so each must be unique, while a text may repeat (MsgRange and MsgRangeOther share
// theirs). Texts are char16_t literals whose %1 to %3 are filled by number, not by place:
// MsgBadIniValue with Camera, Timeout and abc reads "The value of Timeout in section [Camera] of
// the INI file is not valid: "abc"." As listed, identifiers rise from row to row.
#define VEX_RESULT_CODES(X) \
    X(MsgFail, 0x80048080, u"Unspecified error.", \
      u"Nicht näher bezeichneter Fehler.") \
    X(MsgUnexpected, 0x80048081, u"Catastrophic failure.", \
      u"Schwerwiegender Fehler.") \
    X(MsgOutOfMemory, 0x80048082, u"Out of memory.", \
      u"Nicht genügend Arbeitsspeicher.") \
    X(MsgInvalidArg, 0x80048083, u"One or more arguments are invalid.", \
      u"Mindestens ein Argument ist ungültig.") \
    X(MsgPointer, 0x80048084, u"Invalid pointer.", \
      u"Ungültiger Zeiger.") \
    X(MsgNoInterface, 0x80048085, u"No such interface supported.", \
      u"Diese Schnittstelle wird nicht unterstützt.") \
    X(MsgMemberNotFound, 0x80048086, u"Member not found.", \
      u"Element nicht gefunden.") \
    X(MsgTypeMismatch, 0x80048087, u"Type mismatch.", \
      u"Typenkonflikt.") \
    X(MsgOverflow, 0x80048088, u"Out of present range.", \
      u"Außerhalb des zulässigen Bereichs.") \
    X(MsgBadIndex, 0x80048089, u"Invalid index.", \
      u"Ungültiger Index.") \
    X(MsgBadParamCount, 0x8004808A, u"Invalid number of parameters.", \
      u"Ungültige Anzahl von Parametern.") \
    X(MsgParamNotOptional, 0x8004808B, u"Parameter not optional.", \
      u"Parameter ist nicht optional.") \
    X(MsgUnknownName, 0x8004808C, u"Unknown name.", \
      u"Unbekannter Name.") \
    X(MsgBadPath, 0x8004808D, u"The path is invalid.", \
      u"Der Pfad ist ungültig.") \
    X(MsgRange, 0x80048100, u"%1 must be between %2 and %3.", \
      u"%1 muss zwischen %2 und %3 liegen.") \
    X(MsgRangeOther, 0x80048101, u"%1 must be between %2 and %3.", \
      u"%1 muss zwischen %2 und %3 liegen.") \
    X(MsgGreaterThan, 0x80048104, u"%1 must be greater than %2.", \
      u"%1 muss größer als %2 sein.") \
    X(MsgNotLess, 0x80048105, u"%1 must not be less than %2.", \
      u"%1 darf nicht kleiner als %2 sein.") \
    X(MsgValueNotSupported, 0x8004810A, u"The value of %1 is not supported.", \
      u"Der Wert von %1 wird nicht unterstützt.") \
    X(MsgCountRange, 0x8004810F, u"%1 must be at least %2 and less than %3.", \
      u"%1 muss mindestens %2 und kleiner als %3 sein.") \
    X(MsgBadIniValue, 0x80048114, u"The value of %2 in section [%1] of the INI file is not valid: \"%3\".", \
      u"Der Wert von %2 im Abschnitt [%1] der INI-Datei ist ungültig: \"%3\".") \
    X(MsgBadLocale, 0x8004811C, u"The locale \"%1\" is not available.", \
      u"Das Gebietsschema \"%1\" ist nicht verfügbar.") \
    X(MsgNoCompanion, 0x8004811D, u"No companion runtime is installed in this process.", \
      u"In diesem Prozess ist keine Begleitlaufzeit installiert.") \
    X(MsgNotInThisVersion, 0x8004811E, u"This member is not available in this version of the server.", \
      u"Dieses Element ist in dieser Version des Servers nicht verfügbar.") \
    X(MsgObjectNotLoaded, 0x80048201, u"The stored object \"%1\" could not be loaded.", \
      u"Das gespeicherte Objekt \"%1\" konnte nicht geladen werden.") \
    X(MsgInvalidName, 0x80048202, u"\"%1\" is not a valid name.", \
      u"\"%1\" ist kein gültiger Name.") \
    X(MsgSpaceNameEmpty, 0x80048240, u"The space name is empty.", \
      u"Der Raumname ist leer.") \
    X(MsgSpaceNameEmptySegment, 0x80048241, u"The space name has an empty segment.", \
      u"Der Raumname hat einen leeren Abschnitt.") \
    X(MsgSpaceNameBadStart, 0x80048242, u"The space name does not begin with a valid segment.", \
      u"Der Raumname beginnt nicht mit einem gültigen Abschnitt.") \
    X(MsgSpaceNameNoParent, 0x80048243, u"The space name names a parent that does not exist.", \
      u"Der Raumname nennt einen nicht vorhandenen übergeordneten Raum.") \
    X(MsgSpaceNameBadCharacter, 0x80048244, u"The space name has an invalid character.", \
      u"Der Raumname enthält ein ungültiges Zeichen.") \
    X(MsgSpaceNameUnprintable, 0x80048245, u"The space name has a character that is not printable.", \
      u"Der Raumname enthält ein nicht druckbares Zeichen.") \
    X(MsgEncoderUsesPort, 0x80048260, u"The camera port cannot be used while the encoder uses it.", \
      u"Der Kameraanschluss kann nicht verwendet werden, solange der Encoder ihn nutzt.") \
    X(MsgSuccess, 0x80048400, u"The operation completed successfully.", \
      u"Der Vorgang wurde erfolgreich abgeschlossen.") \
    X(TimedOut, 0x8004C002, u"The operation timed out.", \
      u"Zeitüberschreitung des Vorgangs.") \
    X(IndexOutOfRange, 0x8004C180, u"The index is out of range.", \
      u"Der Index liegt außerhalb des gültigen Bereichs.") \
    X(UnboundWindow, 0x8004E102, u"The image has no window.", \
      u"Das Bild hat kein Fenster.") \
    X(BadWindow, 0x8004E103, u"The window is not inside the image.", \
      u"Das Fenster liegt nicht innerhalb des Bildes.") \
    X(BadCoord, 0x8004E104, u"The coordinate is outside the image.", \
      u"Die Koordinate liegt außerhalb des Bildes.") \
    X(NonlinearTransform, 0x8004E200, u"The transform is not linear.", \
      u"Die Transformation ist nicht linear.") \
    X(BadSpaceName, 0x8004E281, u"The pixel format cannot be used.", \
      u"Das Pixelformat kann nicht verwendet werden.") \
    X(FormatNotAvailable, 0x8004E600, u"The video format is not available on this frame grabber.", \
      u"Das Videoformat ist auf diesem Framegrabber nicht verfügbar.") \
    X(NotInTime, 0x8004E602, u"The acquisition did not complete in time.", \
      u"Die Aufnahme wurde nicht rechtzeitig abgeschlossen.") \
    X(Aborted, 0x8004E603, u"The acquisition was aborted.", \
      u"Die Aufnahme wurde abgebrochen.") \
    X(AcquisitionFailed, 0x8004E604, u"The acquisition failed.", \
      u"Die Aufnahme ist fehlgeschlagen.") \
    X(Overrun, 0x8004E605, u"The acquisition was overrun.", \
      u"Die Aufnahme wurde überlaufen.") \
    X(BadTicket, 0x8004E606, u"The ticket is not valid.", \
      u"Das Ticket ist ungültig.") \
    X(TicketGone, 0x8004E607, u"The ticket has already been completed.", \
      u"Das Ticket wurde bereits abgeschlossen.") \
    X(Unbound, 0x8004E608, u"The acquisition FIFO is not bound to a frame grabber.", \
      u"Die Aufnahme-FIFO ist an keinen Framegrabber gebunden.") \
    X(NoClientStart, 0x8004E609, u"The trigger model does not allow a client to start an acquisition.", \
      u"Das Triggermodell erlaubt dem Client keinen Aufnahmestart.") \
    X(Incomplete, 0x8004E60A, u"The acquisition was incomplete.", \
      u"Die Aufnahme war unvollständig.") \
    X(FailedWithDetail, 0x8004E60B, u"The acquisition failed: %1", \
      u"Die Aufnahme ist fehlgeschlagen: %1") \
    X(SlaveRefuses, 0x8004E60C, u"This operation is not allowed on a slave FIFO.", \
      u"Dieser Vorgang ist an einer Slave-FIFO nicht erlaubt.") \
    X(NoSlavePort, 0x8004E60D, u"No camera port is left for a slave FIFO.", \
      u"Für eine Slave-FIFO ist kein Kameraanschluss mehr frei.") \
    X(CameraError, 0x8004E60E, u"The camera reported an error.", \
      u"Die Kamera hat einen Fehler gemeldet.") \
    X(HardwareInUse, 0x8004E60F, u"The frame grabber is in use by another process.", \
      u"Der Framegrabber wird von einem anderen Prozess verwendet.") \
    X(NotConverted, 0x8004E611, u"The image could not be converted to the pixel format.", \
      u"Das Bild konnte nicht in das Pixelformat umgewandelt werden.") \
    X(NothingOutstanding, 0x8004E612, u"No acquisition is outstanding.", \
      u"Es steht keine Aufnahme aus.") \
    X(StartRefused, 0x8004E613, u"The acquisition could not be started.", \
      u"Die Aufnahme konnte nicht gestartet werden.") \
    X(NotPrepared, 0x8004E614, u"The acquisition FIFO could not be prepared.", \
      u"Die Aufnahme-FIFO konnte nicht vorbereitet werden.") \
    X(MsgFailedWithText, 0x8004E616, u"The acquisition failed: %1", \
      u"Die Aufnahme ist fehlgeschlagen: %1") \
    X(MsgCameraErrorWithText, 0x8004E617, u"The camera reported an error: %1", \
      u"Die Kamera hat einen Fehler gemeldet: %1") \
    X(MsgTicketsUsedUp, 0x8004E618, u"All acquisition tickets are in use: complete or flush the outstanding acquisitions, and the numbering starts again at 1.", \
      u"Alle Erfassungsnummern sind vergeben: Schließen Sie die ausstehenden Erfassungen ab oder leeren Sie die FIFO, dann beginnt die Zählung wieder bei 1.") \
    X(MsgCannotDeliverPixelFormat, 0x8004E619, u"The image cannot be delivered in pixel format %1: the acquired pixel format %2 cannot be converted to it.", \
      u"Das Bild kann nicht im Pixelformat %1 geliefert werden: das erfasste Pixelformat %2 lässt sich nicht darin umwandeln.") \
    X(LineNotEnabled, 0x8004E800, u"The line is not enabled.", \
      u"Die Leitung ist nicht aktiviert.") \
    X(LineCannotEnable, 0x8004E801, u"The line cannot be enabled.", \
      u"Die Leitung kann nicht aktiviert werden.")

namespace vexcore::rc {

// Unnamed, unscoped and fixed to uint32_t. Every identifier here is at least 0x80048080, above
// INT32_MAX, and a fixed unsigned 32-bit type holds them exactly. Being unscoped lets rc::Unbound
// convert to uint32_t for hr() or for comparisons without a cast. Having no name, the enumerators
// act as plain constants of vexcore::rc.
enum : uint32_t {
// Keeps only the name and identifier of each row and drops both texts. X(Unbound, 0x8004E608, ...)
// becomes "Unbound = 0x8004E608,", and the comma left after the last row is allowed in an
// enumerator list.
#define VEX_RESULT_CODE_ENUM(name, id, en, de) name = id,
    // Yields one enumerator per row of VEX_RESULT_CODES. The #undef right after frees the helper
    // name for other expansions of the list.
    VEX_RESULT_CODES(VEX_RESULT_CODE_ENUM)
#undef VEX_RESULT_CODE_ENUM
};

// The interface facility's range: the server's own codes and messages lie in it.
inline constexpr uint32_t kFacilityFirst = 0x80040000u;
// Both bounds are inclusive: a code c belongs to the facility when kFacilityFirst <= c && c <=
// kFacilityLast, that is when its upper 16 bits are 0x8004. Every row of VEX_RESULT_CODES lies
// between kMessagesFirst and kFacilityLast. The Msg rows run from 0x80048080 up to 0x8004E619 and
// interleave with the result rows from 0x8004C002 on (MsgFailedWithText sits among them). So a
// code's value alone does not tell a message identifier from a result.
inline constexpr uint32_t kFacilityLast = 0x8004FFFFu;
// Message identifiers of the server's catalogue start here.
inline constexpr uint32_t kMessagesFirst = 0x80048000u;

// A result code as the signed HRESULT the runtime returns.
constexpr int32_t hr(uint32_t code) noexcept { return static_cast<int32_t>(code); }

} // namespace vexcore::rc
