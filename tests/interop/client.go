// A client of QOBService on Go's gRPC and protobuf, which share no code with the C++
// stack: what qob-server answers it shows that the server speaks the schema itself, not
// only what two ends built from the same libraries happen to agree on.
//
// Usage: client ADDRESS USER, with the password on standard input. Prints what it saw,
// one fact a line, for the caller to compare.
package main

import (
	"bufio"
	"context"
	"encoding/binary"
	"fmt"
	"io"
	"os"
	"strings"
	"time"

	"google.golang.org/grpc"

	odbc "qobinterop/odbc"
)

const service = "/odbc.v1.QOBService/"

func main() {
	if len(os.Args) != 3 {
		fmt.Fprintln(os.Stderr, "usage: client ADDRESS USER < password")
		os.Exit(2)
	}
	if err := run(os.Args[1], os.Args[2]); err != nil {
		fmt.Fprintln(os.Stderr, "interop client:", err)
		os.Exit(1)
	}
}

func run(address, user string) error {
	password, err := bufio.NewReader(os.Stdin).ReadString('\n')
	if err != nil && err != io.EOF {
		return err
	}
	ctx, cancel := context.WithTimeout(context.Background(), 30*time.Second)
	defer cancel()
	conn, err := grpc.DialContext(ctx, address, grpc.WithInsecure(), grpc.WithBlock())
	if err != nil {
		return err
	}
	defer conn.Close()

	auth := new(odbc.AuthPacket)
	login := &odbc.InitializationRequest{
		Username: user, Password: strings.TrimSuffix(password, "\n"), DbName: "master"}
	if err := conn.Invoke(ctx, service+"InitializeConnection", login, auth); err != nil {
		return err
	}
	fmt.Printf("login: uuid of %d bytes, token present: %t\n", len(auth.UUID), auth.JWT != "")

	exec := func(statement string) (*odbc.ExecResponse, error) {
		reply := new(odbc.ExecResponse)
		err := conn.Invoke(ctx, service+"Exec", &odbc.ExecRequest{Auth: auth, Statement: statement}, reply)
		return reply, err
	}
	if _, err := exec("CREATE TABLE interop (id INTEGER PRIMARY KEY, name TEXT)"); err != nil {
		return err
	}
	inserted, err := exec(`INSERT INTO interop (name) VALUES ("one"), ("two"), (NULL)`)
	if err != nil {
		return err
	}
	fmt.Printf("exec: affected_rows=%d insert_id=%d\n", inserted.AffectedRows, inserted.InsertId)

	if err := query(ctx, conn, auth); err != nil {
		return err
	}

	closed := new(odbc.CloseResponse)
	if err := conn.Invoke(ctx, service+"Close", auth, closed); err != nil {
		return err
	}
	fmt.Printf("close: session duration given: %t\n", closed.SessionDuration != "")
	return nil
}

// Streams the table in batches of two rows and prints every batch and row.
func query(ctx context.Context, conn *grpc.ClientConn, auth *odbc.AuthPacket) error {
	stream, err := conn.NewStream(ctx, &grpc.StreamDesc{ServerStreams: true}, service+"Query")
	if err != nil {
		return err
	}
	request := &odbc.QueryRequest{
		Auth: auth, Statement: "SELECT id, name FROM interop ORDER BY id", MaxResponseLength: -1, BatchSize: 2}
	if err := stream.SendMsg(request); err != nil {
		return err
	}
	if err := stream.CloseSend(); err != nil {
		return err
	}
	for {
		response := new(odbc.QueryResponse)
		if err := stream.RecvMsg(response); err == io.EOF {
			return nil
		} else if err != nil {
			return err
		}
		schema := response.RespSchema
		fmt.Printf("batch: %d rows, done=%t, columns %v %v\n",
			len(response.ResultSet), response.Done, schema.GetColumnName(), schema.GetColumnType())
		for _, row := range response.ResultSet {
			fmt.Println("row:", rowText(row))
		}
	}
}

// "1 one", with NULL for a column whose bit is set in the row's null bitmap.
func rowText(row *odbc.Row) string {
	id := int64(binary.LittleEndian.Uint64(row.Columns[0]))
	name := string(row.Columns[1])
	if len(row.NullColumnBitmap) > 0 && row.NullColumnBitmap[0]&(1<<1) != 0 {
		name = "NULL"
	}
	return fmt.Sprintf("%d %s", id, name)
}
