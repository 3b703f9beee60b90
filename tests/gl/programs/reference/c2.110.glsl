void main()
{
	vec4 eye_vertex = gl_ModelViewMatrix*gl_Vertex;
	gl_Position = gl_ProjectionMatrix*eye_vertex;
	gl_ClipVertex = eye_vertex;
}
//// fragment
void main()
{
	gl_FragColor = vec4(1.0);
}
