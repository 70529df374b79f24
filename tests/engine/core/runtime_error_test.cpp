#include <cstring>

#include "core_fixture.h"

using RuntimeErrors = CoreTest;

TEST_F(RuntimeErrors, CodesStayUntilAnotherIsStored) {
  RunTimeError(7001);  // before the error variable is known: nothing is stored anywhere
  SetErrorVariable(&errorCode_);
  EXPECT_EQ(g_ErrorVariable, &errorCode_);
  EXPECT_EQ(g_CoreData.ErrorVariablePointer, &errorCode_);
  EXPECT_EQ(errorCode_, 0);

  RunTimeError(7006);
  RunTimeError(7008);
  EXPECT_EQ(errorCode_, 7008);  // the second failure's code
  ReportModuleError("a diagnostic");
  EXPECT_EQ(errorCode_, 7008);
  DiscardRunTimeError(5101);
  DiscardModuleError(5102);
  EXPECT_EQ(errorCode_, 7008);  // the sinks never reach the program
  errorCode_ = 0;
  ReportModuleError("a diagnostic");
  EXPECT_EQ(errorCode_, 0);
}

TEST_F(RuntimeErrors, DetailTextRidesAfterTheRootFolder) {
  SetErrorVariable(&errorCode_);
  RunTimeErrorWithText(7001, "detail");
  EXPECT_EQ(errorCode_, 7001);
  EXPECT_EQ(g_CoreData.RootFolder[0], '\0');
  EXPECT_EQ(g_CoreData.RootFolder[1], '\0');  // an empty root keeps no text

  std::strcpy(g_CoreData.RootFolder, "C:\\game");
  RunTimeErrorWithText(7002, "missing.x");
  EXPECT_EQ(errorCode_, 7002);
  EXPECT_STREQ(g_CoreData.RootFolder, "C:\\game");
  EXPECT_STREQ(g_CoreData.RootFolder + 8, "missing.x");

  // A long text is cut so that root, text and both terminators fit in 259 bytes.
  std::string longText(400, 'x');
  RunTimeErrorWithText(7003, longText.c_str());
  EXPECT_EQ(std::strlen(g_CoreData.RootFolder + 8), 257u - 7u);
  EXPECT_EQ(g_CoreData.RootFolder[258], '\0');
}
