/* libvamorctl: the printer link library (serial frame protocol, gateway pipe, TCP).
 * Plain C interface; all state is process-wide and the library is not re-entrant. */
#ifndef VAMORCTL_H
#define VAMORCTL_H

#if defined(_WIN32) && defined(VAMORCTL_BUILD)
#define VAMORCTL_API __declspec(dllexport)
#elif defined(_WIN32)
#define VAMORCTL_API __declspec(dllimport)
#elif defined(__GNUC__)
#define VAMORCTL_API __attribute__((visibility("default")))
#else
#define VAMORCTL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum { SEVERITY_ERROR = 0, SEVERITY_OK = 1, SEVERITY_WARNING = 2 };

enum {
  VAMOR_COMMAND_LEN = 512, /* characters of a command text */
  VAMOR_ANSWER_LEN = 2048, /* characters of an answer text */
  VAMOR_FIELD_SLOTS = 64,  /* field table entries; the last one always ends the table */
  VAMOR_STATES = 10        /* ints filled by vamorGetStates */
};

/* Status codes produced by the library itself. */
enum {
  VAMOR_RC_OK = 0,
  VAMOR_RC_TIMEOUT = -1,
  VAMOR_RC_PROTOCOL = -2,
  VAMOR_RC_BAD_CHECKSUM = -3,
  VAMOR_RC_OVERFLOW = -4,
  VAMOR_RC_NOT_OPEN = -998,
  VAMOR_RC_UNKNOWN = -999
};

typedef struct ErrorEntry {
  int code;
  int severity;        /* SEVERITY_ERROR, SEVERITY_OK or SEVERITY_WARNING */
  const char* message; /* constant text inside the library (UTF-8) */
} ErrorEntry;

typedef struct AnswerField {
  int length;  /* decoded length; the text may hold zero bytes */
  char* value; /* decoded, terminated text inside AnswerRecord.split */
} AnswerField;

typedef struct AnswerRecord {
  char text[VAMOR_ANSWER_LEN + 1];
  char checksum[3];
  char split[VAMOR_ANSWER_LEN + 1];
  int fieldCount;
  AnswerField fields[VAMOR_FIELD_SLOTS];
  ErrorEntry result;
} AnswerRecord;

/* Link and port */
VAMORCTL_API int vamorOpen(const char* name, int speed);
VAMORCTL_API void vamorClose(void);
VAMORCTL_API int vamorIsOpen(void);
VAMORCTL_API int vamorGetSpeed(void);
VAMORCTL_API int vamorGetMSR(void);

/* Commands and answers */
VAMORCTL_API int vamorCommand(AnswerRecord* record, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
VAMORCTL_API int vamorCommand2(AnswerRecord* record, const char* command);
VAMORCTL_API int vamorAnswer(AnswerRecord* record);
VAMORCTL_API int vamorGetError(int code, ErrorEntry* out);
VAMORCTL_API int vamorGetStates(int* states);
VAMORCTL_API int vamorGetStates2(AnswerRecord* record, int* states);
VAMORCTL_API void vamorSetCommParam(int start, int end, int checksum);
VAMORCTL_API void vamorGetCommParam(int* start, int* end, int* checksum);
VAMORCTL_API const char* vamorCtlRevision(void);

/* Field escaping */
VAMORCTL_API int vamorEncodeString(char* out, int maxIn, const char* in);
VAMORCTL_API int vamorDecodeString(char* text);

/* Communication log */
VAMORCTL_API int vamorStartLogging(const char* name);
VAMORCTL_API void vamorStopLogging(void);
VAMORCTL_API void vamorLogMessage(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
VAMORCTL_API void vamorLogGeneral(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
VAMORCTL_API void vamorLogResult(const ErrorEntry* result);
VAMORCTL_API void vamorLogRevision(const char* name, const char* revision);
VAMORCTL_API int vamorLogSuspend(void);
VAMORCTL_API int vamorLogResume(void);

#ifdef __cplusplus
}
#endif

#endif
